/*
 * Reads, writes and deletes one string value in the current user's registry, through a small class
 * that holds the key open for the length of one call. The query tells only whether the value
 * exists, not which command it holds. The setter throws AutostartError when a registry call fails,
 * except when the value to delete is already absent.
 */
#include "platform/autostart.h"

#include "platform/windows/utf16.h"

#include <windows.h>

// The value "Murmex" under the user's own Run key, which Windows starts at sign-in.
namespace murmex::platform
{

namespace
{

const wchar_t RUN_KEY[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t VALUE_NAME[] = L"Murmex";

class RunKey
{
public:
    explicit RunKey(REGSAM access)
    {
        // Opens the key if it exists and creates it otherwise, so even the query works in a
        // profile that has no such key yet.
        _status = RegCreateKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, nullptr, 0, access, nullptr, &_key, nullptr);
    }
    ~RunKey()
    {
        if (_status == ERROR_SUCCESS)
            RegCloseKey(_key);
    }
    // A copy would close the same handle a second time.
    RunKey(const RunKey &) = delete;
    RunKey &operator=(const RunKey &) = delete;

    bool open() const { return _status == ERROR_SUCCESS; }
    HKEY handle() const { return _key; }

private:
    HKEY _key = nullptr;
    LSTATUS _status = ERROR_INVALID_HANDLE;
};

} // namespace

bool start_at_login_enabled()
{
    const RunKey key(KEY_QUERY_VALUE);
    return key.open()
        && RegQueryValueExW(key.handle(), VALUE_NAME, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

void set_start_at_login(bool enabled, const std::string &program)
{
    const RunKey key(KEY_SET_VALUE | KEY_QUERY_VALUE);
    if (!key.open())
        throw AutostartError("Unable to open the Windows start-up list");
    if (!enabled) {
        const LSTATUS status = RegDeleteValueW(key.handle(), VALUE_NAME);
        // A value that is not there counts as removed, so switching off twice succeeds.
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
            throw AutostartError("Unable to remove Murmex from the Windows start-up list");
        return;
    }
    // Quoted, so a path with spaces is one program and not a program and its arguments.
    const std::u16string units = u"\"" + utf8_to_utf16(program) + u"\"";
    const std::wstring command(units.begin(), units.end());
    // The registry wants the size in bytes with the closing null included: 10 characters give (10
    // + 1) * 2 = 22.
    const auto bytes = DWORD((command.size() + 1) * sizeof(wchar_t));
    if (RegSetValueExW(key.handle(), VALUE_NAME, 0, REG_SZ, reinterpret_cast<const BYTE *>(command.c_str()), bytes)
        != ERROR_SUCCESS)
        throw AutostartError("Unable to add Murmex to the Windows start-up list");
}

} // namespace murmex::platform
