#include "platform/display_session.h"

// Windows and macOS have one kind of desktop session, and their input queues need no permission asked by typing.
namespace murmex::platform
{

DesktopSession _detect_desktop_session()
{
    return {};
}

const DesktopSession &desktop_session()
{
    static const DesktopSession session;
    return session;
}

std::string typing_permission_text()
{
    return {};
}

void ask_typing_permission_again() { }

} // namespace murmex::platform
