/*
 * Answers each question about the desktop with a constant on Windows; nothing is looked up, and
 * open_with_desktop ignores its argument and reports false.
 */
#include "platform/desktop_conventions.h"

namespace murmex::platform
{

std::string shortcut_modifier()
{
    return "ctrl";
}

bool see_through_windows()
{
    return true;
}

bool icons_are_ico_files()
{
    return true;
}

bool system_audio_among_inputs()
{
    return false;
}

bool open_with_desktop(const std::string &)
{
    return false;
}

std::string missing_display()
{
    return {};
}

std::string secret_store_obstacle()
{
    return {};
}

} // namespace murmex::platform
