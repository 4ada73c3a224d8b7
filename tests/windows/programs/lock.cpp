// The single-instance lock across real processes: a second holder is refused while the first runs, and the lock
// is free once the first has ended, however it ended.
#include "check.h"
#include "platform/instance_lock.h"
#include "platform/windows/utf16.h"

#include <string>

using namespace murmex;
using wine_test::check;

namespace
{

std::string utf8(const std::wstring &text)
{
    return platform::utf16_to_utf8(std::u16string(text.begin(), text.end()));
}

// Holds the lock as the widget does, tells the parent through the event, then waits to be ended.
int hold(const std::wstring &path, const std::wstring &event_name, bool exit_on_its_own)
{
    const platform::NativeFile file = platform::open_lock_file(utf8(path));
    if (file == platform::INVALID_FILE || !platform::try_lock_file(file))
        return 2;
    platform::replace_file_content(file, std::to_string(platform::current_process_id()));
    const HANDLE held = OpenEventW(EVENT_MODIFY_STATE, FALSE, event_name.c_str());
    SetEvent(held);
    Sleep(exit_on_its_own ? 1500 : INFINITE);
    return 0; // ends without unlocking or closing
}

// Starts this program again as a holder; returns its process handle once it holds the lock.
HANDLE start_holder(const std::wstring &path, bool exit_on_its_own)
{
    const std::wstring event_name = L"murmex-lock-held-" + std::to_wstring(GetTickCount64());
    const HANDLE held = CreateEventW(nullptr, TRUE, FALSE, event_name.c_str());
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" " + (exit_on_its_own ? L"hold-briefly" : L"hold") + L" \""
        + path + L"\" " + event_name;
    STARTUPINFOW startup {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info {};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return nullptr;
    CloseHandle(info.hThread);
    const HANDLE both[] = { held, info.hProcess };
    const DWORD woke = WaitForMultipleObjects(2, both, FALSE, 10000);
    CloseHandle(held);
    if (woke != WAIT_OBJECT_0) {
        TerminateProcess(info.hProcess, 1);
        CloseHandle(info.hProcess);
        return nullptr;
    }
    return info.hProcess;
}

// Opens and locks like a second start of the widget; the lock is released again at once.
bool second_start_locks(const std::wstring &path, DWORD *error = nullptr)
{
    const platform::NativeFile file = platform::open_lock_file(utf8(path));
    if (file == platform::INVALID_FILE)
        return false;
    const bool locked = platform::try_lock_file(file);
    if (error)
        *error = GetLastError();
    if (locked)
        platform::unlock_file(file);
    platform::close_file(file);
    return locked;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc == 4)
        return hold(argv[2], argv[3], std::wstring(argv[1]) == L"hold-briefly");

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"Mürmex Lock Test";
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring path = folder + L"\\murmex-main-Jürgen.lock";
    DeleteFileW(path.c_str());

    struct Ending {
        const char *name;
        bool on_its_own;
    };
    for (const Ending ending : { Ending { "ended by TerminateProcess", false }, Ending { "exited", true } }) {
        const HANDLE holder = start_holder(path, ending.on_its_own);
        check(holder != nullptr, std::string("a first process holds the lock (then ") + ending.name + ")");
        if (!holder)
            continue;
        DWORD error = 0;
        check(!second_start_locks(path, &error), "a second process is refused while the first holds it");
        check(error == ERROR_LOCK_VIOLATION, "refused with ERROR_LOCK_VIOLATION (" + std::to_string(error) + ")");
        check(!second_start_locks(path), "refused again on a second try");
        if (!ending.on_its_own)
            TerminateProcess(holder, 1);
        check(WaitForSingleObject(holder, 10000) == WAIT_OBJECT_0, std::string("the first process ") + ending.name);
        CloseHandle(holder);
        check(second_start_locks(path), std::string("the lock is free after the first process ") + ending.name);
    }

    // Within one process too, a second handle is refused: the lock belongs to the handle.
    const platform::NativeFile first = platform::open_lock_file(utf8(path));
    check(first != platform::INVALID_FILE && platform::try_lock_file(first), "locked by this process");
    check(!second_start_locks(path), "a second handle in the same process is refused");
    check(platform::replace_file_content(first, "1234"), "the holder writes its process id");
    platform::unlock_file(first);
    platform::close_file(first);
    check(second_start_locks(path), "free after unlock and close");

    // Something that is not a plain file at the lock's place is never taken as the lock.
    check(platform::open_lock_file(utf8(folder)) == platform::INVALID_FILE, "a folder at the lock path is refused");
    check(!platform::account_name().empty(), "the account has a name: " + platform::account_name());
    return wine_test::finish();
}
