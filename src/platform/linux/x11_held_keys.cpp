/*
 * Keeps a set of the keys the user holds by following raw key events on a connection of its own. A
 * thread reads the events, drops auto-repeats and those the injected-keys record claims as sent by
 * this process, and updates the set under a lock. A caller asks for the set by taking a numbered
 * ticket and waking the thread through a pipe; the thread makes a round trip to the server, reads
 * what came in and marks the ticket served. Once the thread runs, the connection is used by it
 * alone until the destructor has joined it.
 */
#include "platform/linux/x11_held_keys.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace murmex::platform
{

namespace
{

// Keys whose being held changes what another key means to the target.
constexpr KeySym MODIFIER_KEYSYMS[]
    = { XK_Shift_L, XK_Shift_R, XK_Control_L,        XK_Control_R,        XK_Alt_L,
        XK_Alt_R,   XK_Meta_L,  XK_Meta_R,           XK_Super_L,          XK_Super_R,
        XK_Hyper_L, XK_Hyper_R, XK_ISO_Level3_Shift, XK_ISO_Level5_Shift, XK_Mode_switch };

// A reader that falls behind only delays an answer; past this the caller goes on with what was read.
constexpr auto SYNC_WAIT = std::chrono::milliseconds(500);

// Looks at the first four levels of the first group, so a key counts as a modifier even if its
// modifier keysym is on a shifted level. The result is a snapshot taken when the watch opens.
std::set<unsigned int> modifier_keycodes(Display *display)
{
    std::set<unsigned int> codes;
    int first = 0, last = 0;
    XDisplayKeycodes(display, &first, &last);
    for (int keycode = first; keycode <= last; ++keycode) {
        for (int level = 0; level < 4; ++level) {
            const KeySym keysym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(keycode), 0, level);
            if (std::find(std::begin(MODIFIER_KEYSYMS), std::end(MODIFIER_KEYSYMS), keysym)
                != std::end(MODIFIER_KEYSYMS))
                codes.insert(static_cast<unsigned int>(keycode));
        }
    }
    return codes;
}

std::vector<unsigned int> all_keycodes(Display *display)
{
    int first = 0, last = 0;
    XDisplayKeycodes(display, &first, &last);
    std::vector<unsigned int> codes;
    for (int keycode = first; keycode <= last; ++keycode)
        codes.push_back(static_cast<unsigned int>(keycode));
    return codes;
}

} // namespace

// The result of the first call is kept, a null one included, so a failed start is not tried again.
X11HeldKeys *X11HeldKeys::instance()
{
    static const std::unique_ptr<X11HeldKeys> watch = _open();
    return watch.get();
}

std::unique_ptr<X11HeldKeys> X11HeldKeys::_open()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    // The version numbers go in as what this client supports and come back as what the server
    // offers.
    int xi_opcode = 0, first_event = 0, first_error = 0, major = 2, minor = 2;
    int pipe_ends[2];
    // The pipe is created as the last condition, so when any of these checks fails there are no
    // pipe ends to close.
    if (!XQueryExtension(display, "XInputExtension", &xi_opcode, &first_event, &first_error)
        || XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2)
        || pipe2(pipe_ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        XCloseDisplay(display);
        return nullptr;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask { XIAllMasterDevices, static_cast<int>(sizeof(bits)), bits };
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    // The events are selected before the constructor takes its snapshot of the keys. A press that
    // falls in between shows up in both, which a set absorbs; in the other order it could be
    // missed by both.
    XSync(display, False);
    return std::unique_ptr<X11HeldKeys>(
        new X11HeldKeys(display, xi_opcode, modifier_keycodes(display), pipe_ends[0], pipe_ends[1]));
}

X11HeldKeys::X11HeldKeys(Display *display, int xi_opcode, std::set<unsigned int> modifiers, int wake_read,
                         int wake_write)
    : _display(display)
    , _xi_opcode(xi_opcode)
    , _modifiers(std::move(modifiers))
    , _injected(InjectedKeys::instance().subscribe(all_keycodes(display)))
    , _wake_read(wake_read)
    , _wake_write(wake_write)
{
    // Keys already down when the watch begins are the user's: Murmex sends none outside its own typing calls.
    char keys[32] = {};
    XQueryKeymap(_display, keys);
    // The keymap is a bit field of 256 keys: keycode 50 is bit 2 of byte 6. X keycodes start at 8.
    for (unsigned int code = 8; code < 256; ++code) {
        if (keys[code / 8] & (1 << (code % 8)))
            _held.insert(code);
    }
    // Started last, because the thread uses the set, the reader and the connection at once.
    _thread = std::thread([this] { _run(); });
}

X11HeldKeys::~X11HeldKeys()
{
    // The flag is set before the byte is written, so the thread, which may be waiting in poll
    // without a timeout, finds it on waking. The connection and the pipe are closed after the join
    // because the thread still uses them until then.
    _stopped = true;
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(_wake_write, &byte, 1);
    _thread.join();
    XCloseDisplay(_display);
    ::close(_wake_read);
    ::close(_wake_write);
}

void X11HeldKeys::_sync()
{
    std::unique_lock lock(_lock);
    // Tickets grow by one, and serving one serves all below it: if callers hold 7 and 8 when the
    // thread looks, a single round trip releases both.
    const unsigned long long ticket = ++_requested;
    const char byte = 1;
    // The pipe does not block. A write fails when it is full, but then it already holds bytes that
    // wake the thread.
    [[maybe_unused]] auto written = ::write(_wake_write, &byte, 1);
    // The wait gives up the lock, which the thread needs to read the request and to update the
    // set.
    _synced.wait_for(lock, SYNC_WAIT, [&] { return _served >= ticket; });
}

std::vector<unsigned int> X11HeldKeys::held_keys()
{
    _sync();
    const std::lock_guard guard(_lock);
    return { _held.begin(), _held.end() };
}

std::vector<unsigned int> X11HeldKeys::held_modifiers()
{
    std::vector<unsigned int> held = held_keys();
    std::erase_if(held, [this](unsigned int code) { return !is_modifier(code); });
    return held;
}

void X11HeldKeys::_read_events()
{
    while (XPending(_display) > 0) {
        XEvent event;
        XNextEvent(_display, &event);
        XGenericEventCookie *cookie = &event.xcookie;
        // XGetEventData comes last in the test, so an event skipped here has no cookie data to
        // free.
        if (cookie->type != GenericEvent || cookie->extension != _xi_opcode || !XGetEventData(_display, cookie))
            continue;
        const auto *raw = static_cast<const XIRawEvent *>(cookie->data);
        const bool press = cookie->evtype == XI_RawKeyPress;
        const auto code = static_cast<unsigned int>(raw->detail);
        // A claim uses up an entry of the record, so it is made last, after repeats and other
        // event types have been ruled out.
        const bool counts = (press || cookie->evtype == XI_RawKeyRelease) && !(raw->flags & XIKeyRepeat)
            && !_injected->claim(code, press);
        // The raw event lies inside the cookie data, so everything needed from it has been taken
        // before this call.
        XFreeEventData(_display, cookie);
        if (!counts)
            continue;
        const std::lock_guard guard(_lock);
        if (press)
            _held.insert(code);
        else
            _held.erase(code);
    }
}

void X11HeldKeys::_run()
{
    pollfd fds[2] = { { ConnectionNumber(_display), POLLIN, 0 }, { _wake_read, POLLIN, 0 } };
    while (!_stopped) {
        // Xlib may already have read events from the socket into its queue, where poll cannot see
        // them, so the queue is emptied before each wait.
        _read_events();
        fds[0].revents = fds[1].revents = 0;
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        if (fds[0].revents & (POLLERR | POLLHUP))
            break;
        if (!(fds[1].revents & POLLIN))
            continue;
        char drained[64];
        // The pipe is drained before the ticket is read. A request made after the drain leaves a
        // byte that wakes the next poll; draining afterwards could swallow the wake-up of a
        // request not yet served.
        while (::read(_wake_read, drained, sizeof(drained)) > 0) { }
        unsigned long long target = 0;
        {
            const std::lock_guard guard(_lock);
            target = _requested;
        }
        // The round trip brings in every event the server made before it answered.
        XSync(_display, False);
        _read_events();
        {
            const std::lock_guard guard(_lock);
            _served = target;
        }
        _synced.notify_all();
    }
    // A watch that lost its connection answers from what it read; nobody waits for it.
    const std::lock_guard guard(_lock);
    // The highest possible value satisfies waiting and later tickets alike, so callers return
    // without the timeout.
    _served = ~0ULL;
    _synced.notify_all();
}

} // namespace murmex::platform
