// Child of the launch test: writes where it runs and the arguments it got, as the C runtime (wmain) and as
// CommandLineToArgvW split them, to the file named by its first argument. UTF-16, one field per line.
#include <windows.h>

#include <shellapi.h>

#include <string>

int wmain(int argc, wchar_t **argv)
{
    if (argc < 2)
        return 2;
    wchar_t folder[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, folder);
    std::wstring out = std::wstring(L"cwd\n") + folder + L"\nwmain\n";
    for (int i = 2; i < argc; ++i)
        out += std::wstring(L"[") + argv[i] + L"]\n";
    out += L"shell\n";
    int count = 0;
    wchar_t **split = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 2; split && i < count; ++i)
        out += std::wstring(L"[") + split[i] + L"]\n";
    LocalFree(split);
    // Written under a temporary name and renamed, so the parent never reads half a file.
    const std::wstring partial = std::wstring(argv[1]) + L".part";
    const HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, out.data(), DWORD(out.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(file);
    return MoveFileExW(partial.c_str(), argv[1], MOVEFILE_REPLACE_EXISTING) ? 0 : 3;
}
