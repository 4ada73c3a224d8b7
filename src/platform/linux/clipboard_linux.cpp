/*
 * Routes each clipboard call to one of two backends, chosen anew every time: the compositor's
 * clipboard when the session is Wayland and that clipboard reports itself available, otherwise
 * Qt's. When a Wayland call fails, its result goes straight back to the caller; Qt is not tried
 * after it.
 */
#include "platform/clipboard.h"
#include "platform/display_session.h"
#include "platform/qt_clipboard.h"
#include "platform/wayland/wayland_clipboard.h"

// In a Wayland session the compositor's own clipboard is the one the user's windows paste from; on X11 Qt's is.
namespace murmex::platform
{

namespace
{

WaylandClipboard *wayland_clipboard()
{
    if (!desktop_session().wayland)
        return nullptr;
    WaylandClipboard &clipboard = WaylandClipboard::instance();
    return clipboard.available() ? &clipboard : nullptr;
}

} // namespace

bool set_clipboard_text(const std::string &utf8_text)
{
    // The empty braces become an empty std::function, so the backends receive a callback that must
    // be tested before it is called.
    return set_clipboard_text(utf8_text, {});
}

bool set_clipboard_text(const std::string &utf8_text, std::function<void()> on_fetched)
{
    if (WaylandClipboard *clipboard = wayland_clipboard())
        return clipboard->set_text(utf8_text, std::move(on_fetched));
    return qt_set_clipboard_text(utf8_text, std::move(on_fetched));
}

std::optional<ClipboardContent> clipboard_content()
{
    if (WaylandClipboard *clipboard = wayland_clipboard())
        return clipboard->content();
    return qt_clipboard_content();
}

bool set_clipboard_content(const ClipboardContent &content)
{
    if (WaylandClipboard *clipboard = wayland_clipboard())
        return clipboard->set_content(content);
    return qt_set_clipboard_content(content);
}

} // namespace murmex::platform
