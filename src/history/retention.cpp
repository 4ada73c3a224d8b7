#include "history/retention.h"

namespace murmex::history
{

RetentionPolicy retention_of(const config::HistorySettings &settings)
{
    return { settings.keep_text, settings.keep_audio_days, settings.disk_cap_mb * 1024 * 1024 };
}

} // namespace murmex::history
