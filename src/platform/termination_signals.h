#pragma once

#include <functional>

// Turns the system's polite requests to end the process (SIGTERM from a session's end, a service manager or
// `kill`; SIGINT from Ctrl+C in a terminal) into a call on the UI thread, so the widget closes the way its close
// button does: recordings removed, the keyboard given back, the lock released. SIGUSR1 asks the widget to close
// once no dictation is under way, which an update's restart uses.
namespace murmex::platform
{

// How long a close-when-idle request stands, and how long the restart waits for the widget to go.
constexpr int IDLE_CLOSE_WAIT_SECONDS = 600;

// Call once, on the UI thread, once the application object exists. Every request runs its handler there; false
// when the requests cannot be caught on this system (they then end the process at once, as before).
bool on_termination_request(std::function<void()> close, std::function<void()> close_when_idle);

// Call first thing at start: a program that closes its end of a pipe or socket while this process writes to it
// makes the write fail instead of ending the process, and so does a write past the account's file-size limit, as a
// full disk would. Programs started through process_launch.h still end the usual way when their reader goes.
void ignore_closed_pipes();

// Sends the close-when-idle request to another process of this account; false when it cannot be sent.
bool ask_to_close_when_idle(long long process);
// Whether the process still runs.
bool process_running(long long process);

} // namespace murmex::platform
