#include "audio/recording_surroundings.h"

#include "audio/cue_sounds.h"
#include "core/config.h"
#include "platform/cue_output.h"

#include <QDir>

namespace murmex::audio
{

namespace
{

// Other applications' level while the microphone records.
constexpr double LOWERED_LEVEL = 0.2;

} // namespace

RecordingSurroundings::RecordingSurroundings(const QString &ducking_record)
    : _ducking(ducking_record)
{
    _ducking.restore_left_over();
}

RecordingSurroundings::~RecordingSurroundings()
{
    _ducking.restore();
    if (_stop_cue.joinable())
        _stop_cue.join();
}

QString RecordingSurroundings::default_record_path()
{
    return QDir(config::data_folder()).filePath(QStringLiteral("lowered-streams.json"));
}

void RecordingSurroundings::starting(const config::Settings &settings)
{
    ended();
    if (settings.source != config::Source::mic)
        return;
    _under_way = true;
    _cue_at_end = settings.sounds;
    if (settings.duck_media == config::DuckMedia::lower)
        _ducking.lower(LOWERED_LEVEL);
    else if (settings.duck_media == config::DuckMedia::mute)
        _ducking.mute();
    if (_stop_cue.joinable())
        _stop_cue.join();
    if (settings.sounds)
        platform::play_cue(start_cue(), CUE_SAMPLE_RATE);
}

void RecordingSurroundings::ended()
{
    if (!std::exchange(_under_way, false))
        return;
    _ducking.restore();
    if (!_cue_at_end)
        return;
    if (_stop_cue.joinable())
        _stop_cue.join();
    _stop_cue = std::thread([] { platform::play_cue(stop_cue(), CUE_SAMPLE_RATE); });
}

} // namespace murmex::audio
