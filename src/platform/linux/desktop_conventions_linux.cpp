#include "platform/desktop_conventions.h"

#include "platform/display_session.h"
#include "platform/process_launch.h"

#include <cstdlib>
#include <filesystem>

namespace murmex::platform
{

namespace
{

bool unset(const char *name)
{
    const char *value = std::getenv(name);
    return !value || !*value;
}

} // namespace

std::string shortcut_modifier()
{
    return "ctrl";
}

bool see_through_windows()
{
    return false;
}

bool icons_are_ico_files()
{
    return false;
}

bool system_audio_among_inputs()
{
    return true;
}

bool open_with_desktop(const std::string &address)
{
    try {
        start_detached("xdg-open", { address }, "");
        return true;
    } catch (const LaunchError &) {
        return false;
    }
}

std::string missing_display()
{
    // Without an X display Qt aborts inside its start (the widget runs on X11, natively or through XWayland);
    // naming the cause lets the start fail cleanly.
    if (unset("QT_QPA_PLATFORM") && (wayland_without_x() || (unset("DISPLAY") && unset("WAYLAND_DISPLAY"))))
        return "an X display (DISPLAY, or XWayland in a Wayland session)";
    return {};
}

std::string secret_store_obstacle()
{
    // QtKeychain says only "Unknown error" when there is no session bus to reach the Secret Service through.
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code error;
    const bool bus_socket = std::filesystem::exists(std::filesystem::path(runtime ? runtime : "") / "bus", error);
    if (unset("DBUS_SESSION_BUS_ADDRESS") && !bus_socket)
        return "no D-Bus session to reach the Secret Service";
    return {};
}

} // namespace murmex::platform
