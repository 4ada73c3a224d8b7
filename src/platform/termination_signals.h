#pragma once

#include <functional>

// Turns the system's polite requests to end the process (SIGTERM from a session's end, a service manager or
// `kill`; SIGINT from Ctrl+C in a terminal) into a call on the UI thread, so the widget closes the way its close
// button does: recordings removed, the keyboard given back, the lock released.
namespace murmex::platform
{

// Call once, on the UI thread, once the application object exists. Every request runs `close` there; false when
// the requests cannot be caught on this system (they then end the process at once, as before).
bool on_termination_request(std::function<void()> close);

} // namespace murmex::platform
