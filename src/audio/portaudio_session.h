#pragma once

#include <QString>

namespace murmex::audio
{

// Sets the environment the audio libraries read (once; later calls do nothing). The program calls it before it
// starts any thread, since changing the environment while another thread reads it is unsafe; a session opened
// without that call makes it itself.
void prepare_audio_environment();

// Keeps PortAudio initialised while alive (reference-counted across threads) and keeps the ALSA/JACK
// probe noise off the user's terminal. ok() is false, with error() naming the cause, when PortAudio is unusable.
class PortAudioSession
{
public:
    PortAudioSession();
    ~PortAudioSession();
    PortAudioSession(const PortAudioSession &) = delete;
    PortAudioSession &operator=(const PortAudioSession &) = delete;

    bool ok() const { return _ok; }
    QString error() const { return _error; }

private:
    bool _ok = false;
    QString _error;
};

} // namespace murmex::audio
