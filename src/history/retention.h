#pragma once

#include "core/settings.h"

#include <QtGlobal>

// What the history keeps, as the user chose it.
namespace murmex::history
{

struct RetentionPolicy {
    // Off keeps only the dictations still waiting for their text.
    bool keep_text = true;
    // Days the audio of a delivered dictation is kept; 0 drops it when the dictation finishes.
    int keep_audio_days = 0;
    // Bytes all kept audio may take; 0 for no cap. Audio still waiting for its text is never removed by the cap.
    qint64 disk_cap_bytes = 0;
    bool operator==(const RetentionPolicy &) const = default;
};

// What one pass of the retention rules did.
struct RetentionReport {
    int rows_removed = 0;
    int audio_removed = 0;
    // Bytes of kept audio after the pass, and whether they still exceed the cap because what is left waits for text.
    qint64 audio_bytes = 0;
    bool over_cap = false;
};

// The policy the settings choose.
RetentionPolicy retention_of(const config::Settings &settings);

} // namespace murmex::history
