#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The system clipboard: plain text, and the whole content kept aside and put back.
namespace murmex::platform
{

// True when the clipboard now holds `utf8_text`. Safe from any thread: the clipboard belongs to the GUI
// application's thread, which must be running its event loop; without a GUI application this is false.
bool set_clipboard_text(const std::string &utf8_text);
// The same, and `on_fetched` runs (on the GUI thread) every time a program reads the text after this call has
// returned, so that a paste can be known to have taken it.
bool set_clipboard_text(const std::string &utf8_text, std::function<void()> on_fetched);

// Everything the clipboard offers, format by format (MIME type and bytes). No formats: the clipboard was empty.
struct ClipboardContent {
    std::vector<std::pair<std::string, std::string>> formats;
};
// What the clipboard holds now; nothing when it cannot be read.
std::optional<ClipboardContent> clipboard_content();
// Puts a content back as it was read; an empty content empties the clipboard. True when done.
bool set_clipboard_content(const ClipboardContent &content);

} // namespace murmex::platform
