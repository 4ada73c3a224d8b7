#pragma once

#include "audio/cue_player.h"
#include "audio/media_ducking.h"
#include "core/settings.h"

#include <QString>

// What happens around a recording from the microphone: the start and stop cues, and other applications' playback
// turned down meanwhile. A recording of system audio has neither: a cue would be recorded and quiet media would
// record the silence.
namespace murmex::audio
{

class RecordingSurroundings
{
public:
    // `ducking_record` is the file that remembers the streams turned down; what an earlier run left turned down
    // is put back at once.
    explicit RecordingSurroundings(const QString &ducking_record);
    ~RecordingSurroundings();
    RecordingSurroundings(const RecordingSurroundings &) = delete;
    RecordingSurroundings &operator=(const RecordingSurroundings &) = delete;

    // Before the capture opens: media down, then the start cue, played out before this returns so that it is not
    // recorded (on an output that is slower than a moment, the wait is cut short).
    void starting(const config::Settings &settings);
    // Once a recording ended, however it ended; nothing when none had started.
    void ended();

    // The file beside the settings' data.
    static QString default_record_path();

private:
    MediaDucking _ducking;
    bool _under_way = false;
    bool _cue_at_end = false;
    CuePlayer _cues;
};

} // namespace murmex::audio
