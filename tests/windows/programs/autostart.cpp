// Start at sign-in: the entry is written for a program in a folder with spaces and non-ASCII letters, a session
// start (the driver runs Wine's sign-in step) then starts that very program, and once removed it is not started.
#include "platform/autostart.h"
#include "check.h"
#include "platform/windows/utf16.h"

#include <string>

using namespace murmex;
using wine_test::check;

namespace
{

// The file name decides the role: under this name the program is the copy that sign-in starts,
// under another it is the test.
const std::wstring APP_NAME = L"Murmex App.exe";

std::wstring temp_path(const std::wstring &name)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // GetTempPathW() ends its result with a backslash, so the name is appended directly.
    return temp + name;
}

std::string utf8(const std::wstring &text)
{
    // wchar_t is a UTF-16 unit on Windows, so copying unit by unit loses nothing.
    return platform::utf16_to_utf8(std::u16string(text.begin(), text.end()));
}

bool exists(const std::wstring &path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The copy that sign-in starts: it notes the command line it was started with.
int started_at_sign_in(const std::wstring &marker)
{
    // The raw command line keeps its quotes, which lets the test see how the path was written in
    // the entry.
    const std::wstring line = GetCommandLineW();
    // Opened without sharing: until it is closed, read_marker() cannot open it and returns empty.
    const HANDLE file = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, line.data(), DWORD(line.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(file);
    return 0;
}

std::wstring read_marker(const std::wstring &marker)
{
    const HANDLE file = CreateFileW(marker.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    // The size is in bytes and the text has two per unit; there is no byte order mark or
    // terminator to strip.
    std::wstring text(GetFileSize(file, nullptr) / sizeof(wchar_t), L'\0');
    DWORD read = 0;
    ReadFile(file, text.data(), DWORD(text.size() * sizeof(wchar_t)), &read, nullptr);
    CloseHandle(file);
    return text;
}

} // namespace

int wmain()
{
    const std::wstring marker = temp_path(L"murmex started at sign-in.txt");
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring self_path = self;
    // Has to come before anything else, or the started copy would run the whole test again and
    // delete the marker.
    if (self_path.size() > APP_NAME.size() && self_path.ends_with(L"\\" + APP_NAME))
        return started_at_sign_in(marker);

    const std::wstring folder = temp_path(L"Mürmex Program Files (x86)");
    // The result is not checked because the folder may remain from an earlier run; the copy below
    // fails if it is really missing.
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring app = folder + L"\\" + APP_NAME;
    check(CopyFileW(self, app.c_str(), FALSE), "the program copied to a folder with spaces");
    // A marker from an earlier run would satisfy the wait below at once.
    DeleteFileW(marker.c_str());

    try {
        // Removing first gives a known start, whatever an earlier run left.
        platform::set_start_at_login(false, utf8(app));
        check(!platform::start_at_login_enabled(), "no entry at first");
        platform::set_start_at_login(true, utf8(app));
        check(platform::start_at_login_enabled(), "enabled after writing the entry");
        platform::set_start_at_login(true, utf8(app));
        check(platform::start_at_login_enabled(), "writing it again keeps it");

        wine_test::request("signin");
        // The file exists before its text is readable, so existence alone would end the wait too
        // early.
        wine_test::pump_until([&] { return exists(marker) && !read_marker(marker).empty(); }, 20);
        // The whole command line is compared: the path in quotes and no arguments after it.
        wine_test::check_equal(read_marker(marker), L"\"" + app + L"\"", "sign-in starts the program by its path");

        platform::set_start_at_login(false, utf8(app));
        check(!platform::start_at_login_enabled(), "disabled after removing the entry");
        platform::set_start_at_login(false, utf8(app));
        check(!platform::start_at_login_enabled(), "removing it again is no error");
        DeleteFileW(marker.c_str());
        wine_test::request("signin");
        // Nothing signals that a program was not started, so a fixed 3 s stands for "it did not
        // come".
        wine_test::pump_for(3);
        check(!exists(marker), "after removal, sign-in does not start it");
    } catch (const platform::AutostartError &error) {
        // Turned into a failed check so that finish() still prints the total and sets the exit
        // code.
        check(false, error.what());
    }
    return wine_test::finish();
}
