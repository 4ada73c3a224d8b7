/*
 * Starts programs through one helper that builds the command line and throws LaunchError when
 * Windows refuses. The two public functions differ in their creation flags and in what becomes of
 * the process handle: one wraps it in an object that can poll and wait, the other closes it at
 * once. Closing a handle does not end the process, so a child may outlive its object.
 */
#include "platform/process_launch.h"

#include "platform/windows/command_line.h"
#include "platform/windows/utf16.h"

#include <windows.h>

namespace murmex::platform
{

namespace
{

std::wstring wide(const std::string &text)
{
    const std::u16string units = utf8_to_utf16(text);
    return std::wstring(units.begin(), units.end());
}

std::string system_message(DWORD code)
{
    // Windows allocates this buffer itself and stores its address here, hence the cast below and
    // the LocalFree.
    wchar_t *buffer = nullptr;
    const DWORD length
        = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    std::u16string text;
    if (length && buffer)
        text.assign(buffer, buffer + length);
    LocalFree(buffer);
    // System messages end in a line break, which would split the error text; if nothing is left,
    // code 2 reads "error 2".
    while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r' || text.back() == u' '))
        text.pop_back();
    return text.empty() ? "error " + std::to_string(code) : utf16_to_utf8(text);
}

// Owns the handle it is given and closes it when destroyed.
class WindowsChild : public ChildProcess
{
public:
    explicit WindowsChild(HANDLE process)
        : _process(process)
    {
    }
    ~WindowsChild() override { CloseHandle(_process); }

    // A timeout of zero makes this a poll: WAIT_TIMEOUT means that the process has not ended yet.
    bool running() override { return WaitForSingleObject(_process, 0) == WAIT_TIMEOUT; }
    void wait() override { WaitForSingleObject(_process, INFINITE); }

private:
    HANDLE _process;
};

// Starts the program and returns its process handle; the thread handle is not needed.
HANDLE create_process(const std::string &program, const std::vector<std::string> &args, const std::string &working_dir,
                      DWORD flags)
{
    // CreateProcessW may write into the command line, so it gets its own buffer.
    std::wstring command_line = wide(windows_command_line(program, args));
    const std::wstring folder = wide(working_dir);
    STARTUPINFOW startup {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info {};
    // With no application name, Windows takes the program from the first word of the command line
    // and searches for it if it has no path. The child inherits no handles, gets this process's
    // environment, and starts in the current directory when the folder is empty.
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, flags | CREATE_UNICODE_ENVIRONMENT,
                        nullptr, folder.empty() ? nullptr : folder.c_str(), &startup, &info))
        throw LaunchError(program + ": " + system_message(GetLastError()));
    CloseHandle(info.hThread);
    return info.hProcess;
}

} // namespace

std::shared_ptr<ChildProcess> start_child_process(const std::string &program, const std::vector<std::string> &args,
                                                  const std::string &working_dir)
{
    // A console program runs without showing a console window.
    return std::make_shared<WindowsChild>(create_process(program, args, working_dir, CREATE_NO_WINDOW));
}

void start_detached(const std::string &program, const std::vector<std::string> &args, const std::string &working_dir)
{
    // The new process gets neither this process's console nor its Ctrl+C group.
    CloseHandle(create_process(program, args, working_dir, DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP));
}

} // namespace murmex::platform
