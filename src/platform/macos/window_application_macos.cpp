#include "platform/window_application.h"

namespace murmex::platform
{

// Windows are not told apart here yet (see focused_window_macos.cpp), so no window names its application. What
// would name it: the frontmost application's bundle id, from NSWorkspace's frontmostApplication (AppKit, an
// Objective-C++ file), or from CGWindowListCopyWindowInfo's owner process id through NSRunningApplication.
std::vector<std::string> window_application_names(std::uint64_t)
{
    return {};
}

// No window names its application here yet, so none is offered either.
std::vector<std::string> running_application_names()
{
    return {};
}

} // namespace murmex::platform
