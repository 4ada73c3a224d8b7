/*
 * Keeps X errors on chosen connections from ending the process and translates key names into
 * keysyms. A connection is tracked first, its errors then raise a counter that callers read, and
 * untracking hands later errors back to the earlier handler. The map of counters is shared by all
 * connections and guarded by one mutex.
 */
#include "platform/linux/x11_support.h"

#include <X11/keysym.h>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>

namespace murmex::platform
{

namespace
{

// A window that vanishes between two requests must not take the dictation tool down: one error handler for the
// process, counting per connection.
std::mutex error_mutex;
std::map<Display *, int> error_counts;
XErrorHandler previous_error_handler = nullptr;

int on_x_error(Display *display, XErrorEvent *event)
{
    {
        // The lock covers only the lookup and is released before the earlier handler runs, as that
        // one may end the process or take its time.
        std::lock_guard lock(error_mutex);
        const auto it = error_counts.find(display);
        if (it != error_counts.end()) {
            ++it->second;
            return 0;
        }
    }
    return previous_error_handler ? previous_error_handler(display, event) : 0;
}

} // namespace

void track_x_errors(Display *display)
{
    static std::once_flag installed;
    // Installed once only: a second installation would return on_x_error as the previous handler,
    // which would then call itself without end.
    std::call_once(installed, [] { previous_error_handler = XSetErrorHandler(on_x_error); });
    std::lock_guard lock(error_mutex);
    // Tracking a connection again resets its count to 0.
    error_counts[display] = 0;
}

void untrack_x_errors(Display *display)
{
    std::lock_guard lock(error_mutex);
    error_counts.erase(display);
}

int x_error_count(Display *display)
{
    std::lock_guard lock(error_mutex);
    // Uses find() because operator[] would add an entry and so start tracking the connection.
    const auto it = error_counts.find(display);
    return it != error_counts.end() ? it->second : 0;
}

KeySym keysym_for_name(const std::string &name)
{
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    static const std::map<std::string, KeySym> NAMED = {
        { "ctrl", XK_Control_L },  { "control", XK_Control_L },   { "shift", XK_Shift_L }, { "alt", XK_Alt_L },
        { "command", XK_Super_L }, { "cmd", XK_Super_L },         { "super", XK_Super_L }, { "win", XK_Super_L },
        { "enter", XK_Return },    { "return", XK_Return },       { "tab", XK_Tab },       { "esc", XK_Escape },
        { "escape", XK_Escape },   { "backspace", XK_BackSpace }, { "delete", XK_Delete }, { "del", XK_Delete },
        { "insert", XK_Insert },   { "space", XK_space },         { "up", XK_Up },         { "down", XK_Down },
        { "left", XK_Left },       { "right", XK_Right },         { "home", XK_Home },     { "end", XK_End },
        { "pageup", XK_Page_Up },  { "pagedown", XK_Page_Down },
    };
    // Names from the table win over the rules below.
    if (const auto it = NAMED.find(lower); it != NAMED.end())
        return it->second;
    if (lower.size() >= 2 && lower.size() <= 3 && lower[0] == 'f') {
        // "f5" gives 5 and XK_F1 + 4, which is XK_F5, as the function keysyms are consecutive.
        // "f25" is out of range and goes on to the Xlib lookup.
        const int n = std::atoi(lower.c_str() + 1);
        if (n >= 1 && n <= 24)
            return XK_F1 + n - 1;
    }
    // Keysyms of printable ASCII characters equal their codes, so "z" is 0x7a. "Z" gives the same
    // key, since the name has been lowered.
    if (lower.size() == 1 && static_cast<unsigned char>(lower[0]) >= 0x20
        && static_cast<unsigned char>(lower[0]) < 0x7f)
        return static_cast<unsigned char>(lower[0]);
    // Xlib's names are case-sensitive, so the original spelling is passed.
    return XStringToKeysym(name.c_str());
}

} // namespace murmex::platform
