/*
 * Shows a message box without an owner window and blocks until the user closes it; the style's
 * number goes to Windows as the flags, and false means that no box could be shown.
 */
#include "platform/message_box.h"

#include "platform/windows/utf16.h"

#include <windows.h>

namespace murmex::platform
{

bool show_message_box(const std::string &title, const std::string &text, MessageStyle style)
{
    const std::u16string wide_title = utf8_to_utf16(title);
    const std::u16string wide_text = utf8_to_utf16(text);
    const std::wstring caption(wide_title.begin(), wide_title.end());
    const std::wstring body(wide_text.begin(), wide_text.end());
    return MessageBoxW(nullptr, body.c_str(), caption.c_str(), static_cast<UINT>(style)) != 0;
}

} // namespace murmex::platform
