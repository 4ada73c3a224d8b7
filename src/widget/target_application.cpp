/*
 * Reads the focused window through the session's ports and returns the first name the platform
 * lists for it, or an empty string without one.
 */
#include "widget/target_application.h"

#include "platform/window_application.h"

namespace murmex::widget
{

QString target_application(const SessionPorts &ports)
{
    const auto window = ports.focused_window ? ports.focused_window() : std::nullopt;
    if (!window)
        return {};
    const auto names = platform::window_application_names(*window);
    return names.empty() ? QString() : QString::fromStdString(names.front());
}

} // namespace murmex::widget
