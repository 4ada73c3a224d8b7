#include "platform/window_application.h"

#include "platform/display_session.h"
#include "platform/linux/x11_support.h"
#include "platform/wayland/wayland_toplevels.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <deque>
#include <utility>

namespace murmex::platform
{

namespace
{

// A window manager's frame holds the client a level or two down; deeper windows belong to the client itself.
constexpr int FRAME_DEPTH = 3;

std::vector<std::string> class_of(Display *display, Window window)
{
    XClassHint hint { nullptr, nullptr };
    if (!XGetClassHint(display, window, &hint))
        return {};
    std::vector<std::string> names;
    for (const char *name : { hint.res_name, hint.res_class })
        if (name && *name && (names.empty() || names.front() != name))
            names.emplace_back(name);
    XFree(hint.res_name);
    XFree(hint.res_class);
    return names;
}

std::vector<Window> children_of(Display *display, Window window, Window *parent = nullptr)
{
    Window root = None, up = None, *children = nullptr;
    unsigned int count = 0;
    std::vector<Window> found;
    if (XQueryTree(display, window, &root, &up, &children, &count)) {
        found.assign(children, children + count);
        if (children)
            XFree(children);
    }
    if (parent)
        *parent = up;
    return found;
}

std::vector<std::string> names_of(Display *display, Window window)
{
    const Window root = DefaultRootWindow(display);
    // The focus is often a window inside the client (a toolkit's input window): look up to the top first.
    for (Window at = window; at != None && at != root;) {
        if (auto names = class_of(display, at); !names.empty())
            return names;
        Window parent = None;
        children_of(display, at, &parent);
        at = parent;
    }
    // A frame holds the client below it.
    std::deque<std::pair<Window, int>> queue = { { window, 0 } };
    while (!queue.empty()) {
        const auto [at, depth] = queue.front();
        queue.pop_front();
        if (auto names = class_of(display, at); !names.empty())
            return names;
        if (depth < FRAME_DEPTH)
            for (Window child : children_of(display, at))
                queue.emplace_back(child, depth + 1);
    }
    return {};
}

} // namespace

std::vector<std::string> window_application_names(std::uint64_t window_id)
{
    // Wayland windows cannot be told apart from here: the focused one names its application, where the compositor
    // lists its windows.
    if (desktop_session().wayland) {
        for (const WaylandToplevel &toplevel : wayland_toplevels())
            if (toplevel.activated && !toplevel.app_id.empty())
                return { toplevel.app_id };
        return {};
    }
    if (window_id == 0)
        return {};
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    // A window may close at any moment; its errors are only counted.
    track_x_errors(display);
    std::vector<std::string> names = names_of(display, static_cast<Window>(window_id));
    XSync(display, False);
    untrack_x_errors(display);
    XCloseDisplay(display);
    return names;
}

std::vector<std::string> running_application_names()
{
    if (desktop_session().wayland) {
        std::vector<std::string> found;
        for (const WaylandToplevel &toplevel : wayland_toplevels())
            if (!toplevel.app_id.empty() && std::find(found.begin(), found.end(), toplevel.app_id) == found.end())
                found.push_back(toplevel.app_id);
        return found;
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    track_x_errors(display);
    // The window manager lists the windows it manages on the root window.
    const Atom client_list = XInternAtom(display, "_NET_CLIENT_LIST", True);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    std::vector<std::string> found;
    if (client_list != None
        && XGetWindowProperty(display, DefaultRootWindow(display), client_list, 0, 4096, False, XA_WINDOW, &type,
                              &format, &count, &after, &data)
            == Success
        && data && format == 32) {
        const auto *windows = reinterpret_cast<const unsigned long *>(data);
        for (unsigned long i = 0; i < count; ++i) {
            const std::vector<std::string> names = names_of(display, static_cast<Window>(windows[i]));
            if (!names.empty() && std::find(found.begin(), found.end(), names.front()) == found.end())
                found.push_back(names.front());
        }
    }
    if (data)
        XFree(data);
    XSync(display, False);
    untrack_x_errors(display);
    XCloseDisplay(display);
    return found;
}

} // namespace murmex::platform
