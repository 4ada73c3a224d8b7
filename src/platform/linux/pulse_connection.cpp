/*
 * Drives a private PulseAudio main loop by hand, so asynchronous requests look like blocking
 * calls. The constructor runs it until the context is ready, and wait_for then runs it until one
 * operation ends. Callbacks run inside these calls, on the caller's thread.
 */
#include "platform/linux/pulse_connection.h"

#include "platform/system_audio_layer.h"

#include <chrono>
#include <string>

namespace murmex::platform
{

namespace
{

// Applies to each run_until, not to the connection's lifetime: connecting and three queries may
// take about 20 seconds in all.
constexpr auto SERVER_TIMEOUT = std::chrono::seconds(5);
constexpr const char *CLIENT_NAME = "Murmex";

} // namespace

PulseConnection::PulseConnection()
    : _loop(pa_mainloop_new())
{
    if (!_loop)
        throw AudioLayerError("PulseAudio client library could not start");
    try {
        _context = pa_context_new(pa_mainloop_get_api(_loop), CLIENT_NAME);
        if (!_context || pa_context_connect(_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            unreachable();
        run_until([this] {
            const pa_context_state_t state = pa_context_get_state(_context);
            if (!PA_CONTEXT_IS_GOOD(state))
                unreachable();
            return state == PA_CONTEXT_READY;
        });
    } catch (...) {
        // The destructor does not run when a constructor throws, so the loop and context are freed
        // here.
        release();
        throw;
    }
}

PulseConnection::~PulseConnection()
{
    release();
}

void PulseConnection::release()
{
    if (_context) {
        pa_context_disconnect(_context);
        pa_context_unref(_context);
    }
    pa_mainloop_free(_loop);
}

void PulseConnection::unreachable()
{
    throw SoundServerUnavailable(pa_strerror(_context ? pa_context_errno(_context) : PA_ERR_CONNECTIONREFUSED));
}

void PulseConnection::fail(const char *what)
{
    const int error = _context ? pa_context_errno(_context) : PA_ERR_UNKNOWN;
    throw AudioLayerError(std::string("PulseAudio server: ") + what + " failed: " + pa_strerror(error));
}

void PulseConnection::run_until(const std::function<bool()> &done)
{
    const auto deadline = std::chrono::steady_clock::now() + SERVER_TIMEOUT;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            throw AudioLayerError("PulseAudio server did not answer");
        // The poll waits at most 100000 microseconds, so the deadline is checked about ten times a
        // second even when the server is silent.
        if (pa_mainloop_prepare(_loop, 100000) < 0 || pa_mainloop_poll(_loop) < 0 || pa_mainloop_dispatch(_loop) < 0)
            fail("query");
    }
}

void PulseConnection::wait_for(pa_operation *operation)
{
    if (!operation)
        fail("query");
    try {
        run_until([&] {
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(_context)))
                fail("query");
            return pa_operation_get_state(operation) != PA_OPERATION_RUNNING;
        });
    } catch (...) {
        // Cancelling keeps the callback from later writing to locals of a caller that is being
        // unwound.
        pa_operation_cancel(operation);
        pa_operation_unref(operation);
        throw;
    }
    pa_operation_unref(operation);
}

} // namespace murmex::platform
