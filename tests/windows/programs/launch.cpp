// Starting programs whose path and arguments need quoting: an installer in a folder with spaces and non-ASCII
// letters, started both as a waited-for child and detached; the child reports what it received.
#include "check.h"
#include "platform/process_launch.h"
#include "platform/windows/utf16.h"

#include <string>
#include <vector>

using namespace murmex;
using wine_test::check;
using wine_test::check_equal;

namespace
{

std::string utf8(const std::wstring &text)
{
    // Paths are built as wide strings for the Windows calls, while the launch functions take
    // UTF-8; this and wide() convert between the two.
    return platform::utf16_to_utf8(std::u16string(text.begin(), text.end()));
}

std::wstring wide(const std::string &text)
{
    const std::u16string units = platform::utf8_to_utf16(text);
    return std::wstring(units.begin(), units.end());
}

std::wstring read_report(const std::wstring &path)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // A report that was never written reads as empty, so the comparison fails and logs the full
    // expected text.
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::wstring text(GetFileSize(file, nullptr) / sizeof(wchar_t), L'\0');
    DWORD read = 0;
    ReadFile(file, text.data(), DWORD(text.size() * sizeof(wchar_t)), &read, nullptr);
    CloseHandle(file);
    return text;
}

// Builds the text args_echo writes. The same list appears twice, since the C runtime and
// CommandLineToArgvW() must split the line alike: for "two words" both parts hold "[two words]",
// and an empty argument shows as "[]".
std::wstring expected_report(const std::wstring &folder, const std::vector<std::string> &args)
{
    std::wstring listed;
    for (const std::string &arg : args)
        listed += L"[" + wide(arg) + L"]\n";
    return L"cwd\n" + folder + L"\nwmain\n" + listed + L"shell\n" + listed;
}

} // namespace

int wmain()
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"Mürmex Setup (x86) 漢字";
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring installer = folder + L"\\Murmex Setup 2.0 ü.exe";
    wchar_t echo[MAX_PATH];
    GetModuleFileNameW(nullptr, echo, MAX_PATH);
    std::wstring echo_path = echo;
    // The + 1 keeps the last backslash, so args_echo.exe is looked for next to this program.
    echo_path = echo_path.substr(0, echo_path.find_last_of(L'\\') + 1) + L"args_echo.exe";
    check(CopyFileW(echo_path.c_str(), installer.c_str(), FALSE), "an installer copied to a folder that needs quoting");

    // Each entry strains a quoting rule. An empty argument vanishes unless quoted. A path with a
    // space that ends in a backslash needs that backslash doubled, or it would escape the closing
    // quote. Two backslashes before a quote become five: each doubled, plus one for the quote
    // itself.
    const std::vector<std::string> awkward = {
        "plain",
        "two words",
        "",
        "say \"hi\"",
        "C:\\Program Files\\Murmex\\",
        "trailing\\",
        "\\\\server\\share\\",
        "back\\\\\"slash",
        "\"",
        "tab\there",
        "ünïcödé 漢字 🙂",
        "/S",
        "--dir=C:\\Users\\Jürgen Müller\\AppData\\Local\\Murmex",
    };

    struct Launch {
        const char *name;
        bool detached;
        // Empty means no folder is given, and the child is then expected to run in this process's
        // own.
        std::wstring working_dir;
    };
    const Launch launches[] = {
        { "child process in the installer's folder", false, folder },
        { "detached process in this process's folder", true, L"" },
    };
    for (const Launch &launch : launches) {
        const std::wstring report = std::wstring(temp) + L"launch report " + (launch.detached ? L"2" : L"1") + L".txt";
        // A report left by an earlier run would end the wait for the detached program at once and
        // be compared in place of the new one.
        DeleteFileW(report.c_str());
        // The report's path goes first because the child takes it from argv[1].
        std::vector<std::string> args = { utf8(report) };
        args.insert(args.end(), awkward.begin(), awkward.end());
        try {
            if (launch.detached) {
                platform::start_detached(utf8(installer), args, utf8(launch.working_dir));
                // A detached start gives nothing to wait on, so the file itself is the signal. It
                // appears by a rename after it is fully written, so once it exists it is complete.
                wine_test::pump_until([&] { return GetFileAttributesW(report.c_str()) != INVALID_FILE_ATTRIBUTES; },
                                      15);
            } else {
                const std::shared_ptr<platform::ChildProcess> child
                    = platform::start_child_process(utf8(installer), args, utf8(launch.working_dir));
                // The child renames its report just before it exits, so the file can be read as
                // soon as this returns.
                child->wait();
                check(!child->running(), std::string(launch.name) + ": not running after wait()");
            }
            wchar_t own_folder[MAX_PATH];
            GetCurrentDirectoryW(MAX_PATH, own_folder);
            // The child lists its arguments from argv[2] on, so the report's path must not be in
            // the expected list.
            args.erase(args.begin());
            check_equal(read_report(report),
                        expected_report(launch.working_dir.empty() ? own_folder : launch.working_dir, args),
                        std::string(launch.name) + ": the folder and every argument arrive unchanged");
        } catch (const platform::LaunchError &error) {
            check(false, std::string(launch.name) + ": " + error.what());
        }
    }

    // A missing installer: the error names the program and gives the system's reason.
    const std::string missing = utf8(folder + L"\\gone.exe");
    // Stays empty if nothing is thrown, and the check below then fails.
    std::string message;
    try {
        platform::start_detached(missing, {}, "");
    } catch (const platform::LaunchError &error) {
        message = error.what();
    }
    // rfind() with position 0 tests for a prefix. The length must exceed the path and ": "
    // together, so some reason has to follow, and that reason may not contain "error ".
    check(message.rfind(missing + ": ", 0) == 0 && message.size() > missing.size() + 2
              && message.find("error ") == std::string::npos,
          "a missing program is reported with the system's reason: " + message);
    return wine_test::finish();
}
