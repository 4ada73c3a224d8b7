#pragma once

#include "widget/session_ports.h"

#include <QString>

namespace murmex::widget
{

// The application the text goes to, as rules per application name it: the focused window once a target was
// chosen. Empty where the desktop does not say.
QString target_application(const SessionPorts &ports);

} // namespace murmex::widget
