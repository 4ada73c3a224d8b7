#include "platform/window_application.h"

#include "platform/windows/utf16.h"

#include <algorithm>
#include <windows.h>

namespace murmex::platform
{

std::vector<std::string> window_application_names(std::uint64_t window_id)
{
    HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window_id));
    DWORD process_id = 0;
    if (!window || !GetWindowThreadProcessId(window, &process_id) || !process_id)
        return {};
    // The limited right is enough for the image name, also of elevated processes.
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
    if (!process)
        return {};
    wchar_t path[MAX_PATH * 4];
    DWORD size = MAX_PATH * 4;
    const BOOL found = QueryFullProcessImageNameW(process, 0, path, &size);
    CloseHandle(process);
    if (!found || size == 0)
        return {};
    std::u16string_view full(reinterpret_cast<const char16_t *>(path), size);
    const auto slash = full.find_last_of(u"\\/");
    const std::string name = utf16_to_utf8(slash == std::u16string_view::npos ? full : full.substr(slash + 1));
    if (name.empty())
        return {};
    std::vector<std::string> names { name };
    if (name.size() > 4 && CompareStringOrdinal(path + size - 4, 4, L".exe", 4, TRUE) == CSTR_EQUAL)
        names.push_back(name.substr(0, name.size() - 4));
    return names;
}

namespace
{

BOOL CALLBACK take_window(HWND window, LPARAM found)
{
    // Visible top-level windows with a title are the ones a user sees and could click.
    if (!IsWindowVisible(window) || GetWindow(window, GW_OWNER) || GetWindowTextLengthW(window) == 0)
        return TRUE;
    auto &names = *reinterpret_cast<std::vector<std::string> *>(found);
    const std::vector<std::string> own = window_application_names(reinterpret_cast<std::uintptr_t>(window));
    if (!own.empty() && std::find(names.begin(), names.end(), own.front()) == names.end())
        names.push_back(own.front());
    return TRUE;
}

} // namespace

std::vector<std::string> running_application_names()
{
    std::vector<std::string> names;
    EnumWindows(take_window, reinterpret_cast<LPARAM>(&names));
    return names;
}

} // namespace murmex::platform
