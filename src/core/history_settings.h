#pragma once

#include "core/config.h"

// The history's three settings in config.json: whether texts are kept, how long the audio of a delivered
// dictation is kept, and how much disk all kept audio may take.
namespace murmex::config
{

struct HistorySettings {
    bool keep_text = true;
    // 0 (never), 1 or 7.
    int keep_audio_days = 0;
    // 0 for no cap.
    long long disk_cap_mb = 1024;
    bool operator==(const HistorySettings &) const = default;
};

// Values out of range fall back to their defaults.
HistorySettings history_settings_of(const Record &record);
void set_history_settings(Record &record, const HistorySettings &settings);

} // namespace murmex::config
