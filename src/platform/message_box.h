#pragma once

#include <string>

// Start-up notices for a process that has no window yet.
namespace murmex::platform
{

enum class MessageStyle : unsigned {
    Information = 64,
    Error = 16,
};

// Shows a native message box with no owner window; false when this platform shows none or it failed.
bool show_message_box(const std::string &title, const std::string &text, MessageStyle style);

} // namespace murmex::platform
