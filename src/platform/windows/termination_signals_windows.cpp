#include "platform/termination_signals.h"

#include <windows.h>

// Windows sends no such requests to a windowed program: a session's end closes its windows.
namespace murmex::platform
{

bool on_termination_request(std::function<void()>, std::function<void()>)
{
    return false;
}

void ignore_closed_pipes() { }

bool ask_to_close_when_idle(long long)
{
    return false;
}

bool process_running(long long process)
{
    const HANDLE handle = OpenProcess(SYNCHRONIZE, FALSE, DWORD(process));
    if (!handle)
        return false;
    const bool running = WaitForSingleObject(handle, 0) == WAIT_TIMEOUT;
    CloseHandle(handle);
    return running;
}

} // namespace murmex::platform
