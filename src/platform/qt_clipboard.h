#pragma once

#include "platform/clipboard.h"

// Qt's clipboard, which lives on the GUI application's thread: the system clipboard of Windows, macOS and X11.
// The calls behave as those of clipboard.h.
namespace murmex::platform
{

bool qt_set_clipboard_text(const std::string &utf8_text, std::function<void()> on_fetched);
std::optional<ClipboardContent> qt_clipboard_content();
bool qt_set_clipboard_content(const ClipboardContent &content);

} // namespace murmex::platform
