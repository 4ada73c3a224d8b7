#include "platform/clipboard.h"
#include "platform/qt_clipboard.h"

// Where Qt's clipboard is the system's own (Windows, macOS), every call goes straight to it.
namespace murmex::platform
{

bool set_clipboard_text(const std::string &utf8_text)
{
    return qt_set_clipboard_text(utf8_text, {});
}

bool set_clipboard_text(const std::string &utf8_text, std::function<void()> on_fetched)
{
    return qt_set_clipboard_text(utf8_text, std::move(on_fetched));
}

std::optional<ClipboardContent> clipboard_content()
{
    return qt_clipboard_content();
}

bool set_clipboard_content(const ClipboardContent &content)
{
    return qt_set_clipboard_content(content);
}

} // namespace murmex::platform
