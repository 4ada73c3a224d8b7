#include "platform/display_session.h"
#include "platform/global_shortcut.h"
#include "platform/linux/x11_injected_keys.h"
#include "platform/linux/x11_support.h"
#include "platform/wayland/portal_global_shortcut.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace murmex::platform
{

namespace
{

// Caps Lock and Num Lock change the modifier state of every key, so the combination is grabbed with each of them.
constexpr unsigned int LOCK_VARIANTS[] = { 0, LockMask, Mod2Mask, LockMask | Mod2Mask };

// A passive grab of the combination on the root window, on a connection of its own. The press turns the grab into
// a grab of the whole keyboard, which would take the keys Murmex types into the target for as long as the
// combination is held, so it is let go at once and the release is watched through raw key events instead (or the
// core release, when a repeated press has taken the keyboard again). The
// spaces Murmex types while the user holds the combination are keys of the same code: raw events tell which ones
// Murmex sent, and those neither press nor release the shortcut.
class X11GlobalShortcut : public GlobalShortcut
{
public:
    X11GlobalShortcut(Display *display, int xi_opcode, KeyCode keycode, unsigned int modifiers, int wake_read,
                      int wake_write, ShortcutCallback callback)
        : _display(display)
        , _xi_opcode(xi_opcode)
        , _keycode(keycode)
        , _modifiers(modifiers)
        , _wake_read(wake_read)
        , _wake_write(wake_write)
        , _callback(std::move(callback))
        , _injected(InjectedKeys::instance().subscribe({ keycode }))
    {
    }

    ~X11GlobalShortcut() override
    {
        for (const unsigned int variant : LOCK_VARIANTS)
            XUngrabKey(_display, _keycode, _modifiers | variant, DefaultRootWindow(_display));
        XSync(_display, False);
        untrack_x_errors(_display);
        XCloseDisplay(_display);
        ::close(_wake_read);
        ::close(_wake_write);
    }

    void run() override
    {
        pollfd fds[2] = { { ConnectionNumber(_display), POLLIN, 0 }, { _wake_read, POLLIN, 0 } };
        while (!_stopped.load()) {
            while (!_stopped.load() && XPending(_display) > 0) {
                XEvent event;
                XNextEvent(_display, &event);
                bool pressed = false;
                if (event.type == KeyPress && event.xkey.keycode == _keycode) {
                    XUngrabKeyboard(_display, CurrentTime);
                    XFlush(_display);
                    // The raw press comes just before the press the grab reports.
                    if (_last_press_injected)
                        continue;
                    pressed = true;
                } else if (event.type == KeyRelease && event.xkey.keycode == _keycode) {
                    // A release while a repeated press holds the grab comes as this core event: the server keeps
                    // raw events from the client that has the grab.
                    if (_injected->claim(_keycode, false))
                        continue;
                } else if (!_is_users_release(event)) {
                    continue;
                }
                // A held key repeats its press.
                if (pressed == _down)
                    continue;
                _down = pressed;
                if (_callback)
                    _callback(pressed);
            }
            if (_stopped.load())
                break;
            fds[0].revents = fds[1].revents = 0;
            if (poll(fds, 2, -1) < 0 && errno != EINTR)
                break;
            if (fds[0].revents & (POLLERR | POLLHUP))
                break;
        }
    }

    void stop() override
    {
        if (_stopped.exchange(true))
            return;
        const char byte = 1;
        [[maybe_unused]] auto written = ::write(_wake_write, &byte, 1);
    }

private:
    // Reads a raw event of the shortcut's key: true for a release by the user. Murmex's own presses are noted.
    bool _is_users_release(XEvent &event)
    {
        XGenericEventCookie *cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != _xi_opcode || !XGetEventData(_display, cookie))
            return false;
        const auto *raw = static_cast<const XIRawEvent *>(cookie->data);
        const bool ours = raw->detail == static_cast<int>(_keycode);
        const bool press = cookie->evtype == XI_RawKeyPress;
        const bool repeat = raw->flags & XIKeyRepeat;
        XFreeEventData(_display, cookie);
        if (!ours || repeat)
            return false;
        const bool injected = _injected->claim(_keycode, press);
        if (press) {
            _last_press_injected = injected;
            return false;
        }
        return !injected;
    }

    Display *_display;
    int _xi_opcode;
    KeyCode _keycode;
    unsigned int _modifiers;
    int _wake_read;
    int _wake_write;
    ShortcutCallback _callback;
    std::shared_ptr<InjectedKeys::Reader> _injected;
    std::atomic<bool> _stopped { false };
    bool _down = false;
    bool _last_press_injected = false;
};

} // namespace

std::unique_ptr<GlobalShortcut> register_global_shortcut(const KeyCombination &combination, ShortcutCallback callback)
{
    const std::string label = key_combination_label(combination);
    // A key grab on XWayland would only see keys meant for X11 windows; only the desktop itself can offer the
    // combination everywhere, through its portal.
    if (desktop_session().wayland) {
        if (auto shortcut = portal_global_shortcut(combination, std::move(callback)))
            return shortcut;
        throw ShortcutError("Shortcut " + label
                            + " is not available in this Wayland session: start Murmex with the mouse. For a key, "
                              "bind \"murmex --toggle\" in the desktop's keyboard settings (see the README).");
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        throw ShortcutError("Shortcut " + label + " is not available: no X display.");
    const KeySym keysym = keysym_for_name(combination.key);
    const KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
    if (!keycode) {
        XCloseDisplay(display);
        throw ShortcutError("Shortcut " + label + " names a key this keyboard does not have.");
    }
    unsigned int modifiers = 0;
    if (combination.ctrl)
        modifiers |= ControlMask;
    if (combination.alt)
        modifiers |= Mod1Mask;
    if (combination.shift)
        modifiers |= ShiftMask;
    if (combination.super)
        modifiers |= Mod4Mask;

    int xi_opcode = 0, first_event = 0, first_error = 0, major = 2, minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &xi_opcode, &first_event, &first_error)
        || XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2)) {
        XCloseDisplay(display);
        throw ShortcutError("Shortcut " + label + " is not available: the X server lacks XInput 2.2.");
    }
    const Window root = DefaultRootWindow(display);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask { XIAllMasterDevices, static_cast<int>(sizeof(bits)), bits };
    XISelectEvents(display, root, &mask, 1);
    // Without it a repeating key would send this client a release before each repeated press.
    XkbSetDetectableAutoRepeat(display, True, nullptr);

    // Another client's grab of the same combination answers with BadAccess, which is only counted here.
    track_x_errors(display);
    for (const unsigned int variant : LOCK_VARIANTS)
        XGrabKey(display, keycode, modifiers | variant, root, False, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    int pipe_ends[2];
    if (x_error_count(display) > 0 || pipe2(pipe_ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        const bool taken = x_error_count(display) > 0;
        for (const unsigned int variant : LOCK_VARIANTS)
            XUngrabKey(display, keycode, modifiers | variant, root);
        XSync(display, False);
        untrack_x_errors(display);
        XCloseDisplay(display);
        throw ShortcutError(taken ? "Shortcut " + label + " is in use by another program."
                                  : "Shortcut " + label + " could not be set up.");
    }
    return std::make_unique<X11GlobalShortcut>(display, xi_opcode, keycode, modifiers, pipe_ends[0], pipe_ends[1],
                                               std::move(callback));
}

} // namespace murmex::platform
