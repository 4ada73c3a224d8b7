/*
 * Wraps the Win32 file calls with which one process holds an exclusive lock on a file and writes
 * text into it. The handle from open_lock_file is what the lock, rewrite, unlock and close
 * functions take, and the caller must close it. Failures to open, lock or write come back as
 * INVALID_FILE or false, not as exceptions.
 */
#include "platform/instance_lock.h"

#include "platform/windows/utf16.h"

#include <windows.h>

namespace murmex::platform
{

namespace
{

HANDLE handle_of(NativeFile file)
{
    return reinterpret_cast<HANDLE>(file);
}

std::wstring wide_of(const std::string &path)
{
    const std::u16string units = utf8_to_utf16(path);
    return std::wstring(units.begin(), units.end());
}

} // namespace

NativeFile open_lock_file(const std::string &path)
{
    // Shared access so that a second start can open the file and find the byte locked rather than fail to open.
    // A link (reparse point) is opened as itself, never followed, and then refused.
    const HANDLE file = CreateFileW(wide_of(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return INVALID_FILE;
    BY_HANDLE_FILE_INFORMATION info {};
    // The attributes come from the open handle and not from the path, so they describe the very
    // file that was opened.
    if (!GetFileInformationByHandle(file, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(file);
        return INVALID_FILE;
    }
    return reinterpret_cast<NativeFile>(file);
}

bool is_foreign_file(const std::string &path)
{
    const DWORD attributes = GetFileAttributesW(wide_of(path).c_str());
    // A path that is missing or cannot be read gives false.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::string account_name()
{
    wchar_t name[257] {};
    DWORD size = 257;
    if (!GetUserNameW(name, &size) || size <= 1)
        return "user";
    // The returned size counts the closing null: "anna" gives 5, and 4 units are kept.
    const std::u16string units(name, name + size - 1);
    return utf16_to_utf8(units);
}

bool try_lock_file(NativeFile file)
{
    // The zeroed structure means offset 0, and the length below is 1. Windows allows a lock past
    // the end of a file, so a new, empty file can be locked too. A lock held elsewhere gives false
    // at once instead of a wait.
    OVERLAPPED first_byte {};
    return LockFileEx(handle_of(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &first_byte);
}

void unlock_file(NativeFile file)
{
    // An unlock must name exactly the range that was locked.
    OVERLAPPED first_byte {};
    UnlockFileEx(handle_of(file), 0, 1, 0, &first_byte);
}

bool replace_file_content(NativeFile file, const std::string &text)
{
    const HANDLE handle = handle_of(file);
    LARGE_INTEGER start {};
    // The file is cut at the current position, so the move to the start comes first; without the
    // cut, a shorter text would leave the tail of the old one.
    if (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) || !SetEndOfFile(handle))
        return false;
    DWORD written = 0;
    // By now the old content is gone, so a failure here leaves the file empty or partly written.
    if (!WriteFile(handle, text.data(), DWORD(text.size()), &written, nullptr) || written != text.size())
        return false;
    FlushFileBuffers(handle);
    return true;
}

void close_file(NativeFile file)
{
    CloseHandle(handle_of(file));
}

unsigned long current_process_id()
{
    return GetCurrentProcessId();
}

} // namespace murmex::platform
