/*
 * Moves the three history settings between a config record and a typed struct, replacing unusable
 * values with the struct's own defaults.
 */
#include "core/history_settings.h"

namespace murmex::config
{

namespace
{

const char *const KEEP_TEXT = "history_keep_text";
const char *const KEEP_AUDIO_DAYS = "history_keep_audio_days";
const char *const DISK_CAP_MB = "history_disk_cap_mb";

} // namespace

HistorySettings history_settings_of(const Record &record)
{
    const HistorySettings defaults;
    HistorySettings settings;
    settings.keep_text = flag_of(record, KEEP_TEXT, defaults.keep_text);
    const long long days = whole_number_of(record, KEEP_AUDIO_DAYS, defaults.keep_audio_days);
    // Compared before narrowing to int, so a huge number cannot wrap into an allowed one; 3
    // becomes 0.
    settings.keep_audio_days = days == 0 || days == 1 || days == 7 ? int(days) : defaults.keep_audio_days;
    const long long cap = whole_number_of(record, DISK_CAP_MB, defaults.disk_cap_mb);
    // No upper limit: -5 becomes 1024, while 0 stays 0.
    settings.disk_cap_mb = cap >= 0 ? cap : defaults.disk_cap_mb;
    return settings;
}

void set_history_settings(Record &record, const HistorySettings &settings)
{
    record[KEEP_TEXT] = settings.keep_text;
    record[KEEP_AUDIO_DAYS] = settings.keep_audio_days;
    record[DISK_CAP_MB] = settings.disk_cap_mb;
}

} // namespace murmex::config
