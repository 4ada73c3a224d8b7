#include "audio/portaudio_session.h"

#include "platform/audio_stack.h"
#include "platform/process_environment.h"

#include <mutex>
#include <portaudio.h>

namespace murmex::audio
{

namespace
{

// PortAudio's own initialisation count is not thread-safe; this lock and count make sessions safe to open from
// any thread.
std::mutex init_lock;
int open_sessions = 0;

// Changing the environment while another thread reads it can crash that thread (Qt reads it whenever a thread
// starts), so the process's own settings are made while the program loads, before any thread exists.
[[maybe_unused]] const bool audio_environment_prepared = (platform::prepare_process_environment(), true);

} // namespace

PortAudioSession::PortAudioSession()
{
    std::lock_guard guard(init_lock);
    if (open_sessions == 0) {
        platform::prepare_audio_stack();
        const PaError error = Pa_Initialize();
        if (error != paNoError) {
            _error = QStringLiteral("Microphone audio layer (PortAudio) could not be started: %1")
                         .arg(QString::fromUtf8(Pa_GetErrorText(error)));
            return;
        }
    }
    ++open_sessions;
    _ok = true;
}

PortAudioSession::~PortAudioSession()
{
    if (!_ok)
        return;
    std::lock_guard guard(init_lock);
    if (--open_sessions == 0)
        Pa_Terminate();
}

} // namespace murmex::audio
