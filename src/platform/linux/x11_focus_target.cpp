/*
 * Works out where keys sent on an X connection would land and whether the client there has caught
 * up with them. Both checks read the focused window and climb the window tree towards the root,
 * one looking for a window that accepts _NET_WM_PING, the other for one that carries WM_STATE.
 * Windows can close during the climb, so the connection's error count is looked at before a found
 * window is relied on. The ping also reads the connection's event queue and drops whatever is not
 * its answer.
 */
#include "platform/linux/x11_focus_target.h"

#include "platform/display_session.h"
#include "platform/linux/x11_support.h"

#include <X11/Xutil.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <poll.h>

namespace murmex::platform
{

namespace
{

// X errors arrive asynchronously and are counted once Xlib reads them, so this tells something
// about a request after a later round trip on the same connection.
bool failed(Display *display)
{
    return x_error_count(display) > 0;
}

} // namespace

bool ping_focused_client(Display *display, int timeout_ms)
{
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // Neither value is a real window, so there is nothing to climb from or to ping.
    if (focus == None || focus == PointerRoot)
        return false;
    const Window root = DefaultRootWindow(display);
    const Atom wm_protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom net_wm_ping = XInternAtom(display, "_NET_WM_PING", False);
    Window target = None;
    // The focus may sit on a child window while WM_PROTOCOLS is set on the client's top-level
    // window, so the search moves up until a window lists the ping or the root is reached.
    for (Window window = focus; window != None && window != root && target == None;) {
        Atom *protocols = nullptr;
        int count = 0;
        if (XGetWMProtocols(display, window, &protocols, &count)) {
            if (std::find(protocols, protocols + count, net_wm_ping) != protocols + count)
                target = window;
            XFree(protocols);
        }
        Window tree_root = None, parent = None, *children = nullptr;
        unsigned int child_count = 0;
        if (!XQueryTree(display, window, &tree_root, &parent, &children, &child_count))
            break;
        if (children)
            XFree(children);
        window = parent;
    }
    if (target == None || failed(display))
        return false;

    // The serial is unique within the process, so a late answer to a ping that had timed out is
    // not taken for the answer to this one.
    static std::atomic<long> next_serial { 1 };
    const long serial = next_serial++;
    XEvent ping = {};
    ping.xclient.type = ClientMessage;
    ping.xclient.window = target;
    ping.xclient.message_type = wm_protocols;
    ping.xclient.format = 32;
    ping.xclient.data.l[0] = static_cast<long>(net_wm_ping);
    ping.xclient.data.l[1] = serial;
    ping.xclient.data.l[2] = static_cast<long>(target);
    // The ping travels on the connection that sent the keys and so queues behind them. A client
    // answers by sending the message back to the root window, so the connection must have selected
    // root events beforehand, as the X11Keyboard constructor does.
    XSendEvent(display, target, False, NoEventMask, &ping);
    XFlush(display);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
        // XPending also sends out buffered requests and reports events Xlib has already read,
        // which a poll on the socket alone would miss.
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ClientMessage && event.xclient.message_type == wm_protocols
                && static_cast<Atom>(event.xclient.data.l[0]) == net_wm_ping && event.xclient.data.l[1] == serial)
                return true;
        }
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || failed(display))
            return false;
        pollfd fd = { ConnectionNumber(display), POLLIN, 0 };
        // The wait is capped so that the deadline and the error count are looked at again
        // regularly: with 5000 ms left it sleeps at most 100, with 40 left at most 40.
        poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
    }
}

bool focus_reaches_a_client(Display *display)
{
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // Under XWayland the focus reads PointerRoot while a native Wayland window has it, out of XTest's reach.
    if (focus == PointerRoot)
        return !desktop_session().wayland;
    const Window root = DefaultRootWindow(display);
    if (focus == None || focus == root)
        return false;
    // With no application focused, for instance once the target has closed, a window manager parks the focus on
    // a window of its own, where keys are lost. Application windows are the ones it marks with WM_STATE; without
    // a window manager nothing is marked, so any focused window counts.
    const Atom wm_check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    // Asked for with only_if_exists, an atom comes back as None when no client has ever named it,
    // and then no window can carry that property.
    const Atom wm_state = XInternAtom(display, "WM_STATE", True);
    // Tests for presence alone: the type stays None when the window lacks the property, whatever
    // its value would be.
    const auto has = [display](Window window, Atom property) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        const bool found = XGetWindowProperty(display, window, property, 0, 1, False, AnyPropertyType, &type, &format,
                                              &items, &after, &data)
                == Success
            && type != None;
        if (data)
            XFree(data);
        return found;
    };
    if (wm_check == None || wm_state == None || !has(root, wm_check))
        return true;
    for (Window window = focus; window != None && window != root;) {
        // The mark sits on the client's top-level window, above a focused child.
        if (has(window, wm_state))
            return !failed(display);
        Window tree_root = None, parent = None, *children = nullptr;
        unsigned int child_count = 0;
        if (!XQueryTree(display, window, &tree_root, &parent, &children, &child_count))
            return false;
        if (children)
            XFree(children);
        window = parent;
    }
    return false;
}

} // namespace murmex::platform
