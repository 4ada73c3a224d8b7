#pragma once

#include <functional>
#include <pulse/pulseaudio.h>
#include <stdexcept>

namespace murmex::platform
{

// One short connection to the sound server on a loop of its own: the caller asks and waits for each answer, so
// nothing of it outlives the call that made it. Never starts a server that is not running.
class PulseConnection
{
public:
    // Throws SoundServerUnavailable when no server answers, AudioLayerError when the library cannot start.
    PulseConnection();
    ~PulseConnection();
    PulseConnection(const PulseConnection &) = delete;
    PulseConnection &operator=(const PulseConnection &) = delete;

    pa_context *context() const { return _context; }
    // Runs the loop until the operation is done; throws AudioLayerError (the operation cancelled) when the server
    // fails or does not answer in time.
    void wait_for(pa_operation *operation);

private:
    void release();
    [[noreturn]] void unreachable();
    [[noreturn]] void fail(const char *what);
    void run_until(const std::function<bool()> &done);

    pa_mainloop *_loop;
    pa_context *_context = nullptr;
};

} // namespace murmex::platform
