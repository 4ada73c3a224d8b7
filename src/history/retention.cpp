/*
 * Translates the user's settings into the days and bytes that the retention rules work with.
 */
#include "history/retention.h"

namespace murmex::history
{

RetentionPolicy retention_of(const config::Settings &settings)
{
    const int days = settings.history_keep_audio == config::KeepAudio::seven_days ? 7
        : settings.history_keep_audio == config::KeepAudio::one_day               ? 1
                                                                                  : 0;
    // Widened before multiplying: 2048 MB is 2147483648 bytes, one more than a 32-bit int holds.
    return { settings.history_keep_text, days, qint64(settings.history_disk_cap_mb) * 1024 * 1024 };
}

} // namespace murmex::history
