#include "platform/message_box.h"

namespace murmex::platform
{

// Start-up notices go to standard output on macOS; only Windows shows a box before the window exists.
bool show_message_box(const std::string &, const std::string &, MessageStyle)
{
    return false;
}

} // namespace murmex::platform
