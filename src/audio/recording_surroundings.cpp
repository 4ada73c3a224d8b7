#include "audio/recording_surroundings.h"

#include "audio/cue_sounds.h"
#include "core/config.h"

#include <QDir>
#include <chrono>

namespace murmex::audio
{

namespace
{

// Other applications' level while the microphone records.
constexpr double LOWERED_LEVEL = 0.2;
// The longest the start waits for its cue: the cue itself and a sound card's usual output delay.
constexpr auto START_CUE_WAIT = std::chrono::milliseconds(400);

} // namespace

RecordingSurroundings::RecordingSurroundings(const QString &ducking_record)
    : _ducking(ducking_record)
{
    _ducking.restore_left_over();
}

RecordingSurroundings::~RecordingSurroundings()
{
    _ducking.restore();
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
    if (settings.sounds)
        _cues.play(start_cue(), CUE_SAMPLE_RATE).wait_for(START_CUE_WAIT);
}

void RecordingSurroundings::ended()
{
    if (!std::exchange(_under_way, false))
        return;
    _ducking.restore();
    if (_cue_at_end)
        _cues.play(stop_cue(), CUE_SAMPLE_RATE);
}

} // namespace murmex::audio
