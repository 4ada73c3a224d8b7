#pragma once

#include "widget/session_ports.h"

namespace murmex::widget
{

// The session's ports wired to the real recorder, streams, batch client, typing, clipboard, mouse listener,
// settings process, speech key, web service and reliability log.
SessionPorts production_session_ports();

} // namespace murmex::widget
