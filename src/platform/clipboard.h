#pragma once

#include <string>

// The system clipboard, plain text only.
namespace murmex::platform
{

// True when the clipboard now holds `utf8_text`. Safe from any thread: the clipboard belongs to the GUI
// application's thread, which must be running its event loop; without a GUI application this is false.
bool set_clipboard_text(const std::string &utf8_text);

} // namespace murmex::platform
