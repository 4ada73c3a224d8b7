#pragma once

#include <QString>

namespace murmex::audio
{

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
