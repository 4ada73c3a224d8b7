#pragma once

#include "platform/linux/x11_injected_keys.h"

#include <X11/Xlib.h>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace murmex::platform
{

// The keys the user holds down, read from raw key events on a private X connection. The server's own key state
// cannot serve: once Murmex has let go of a held Ctrl for the keys it types, the server calls it up although the
// user still holds it, and Murmex must press it again for them afterwards.
class X11HeldKeys
{
public:
    // The one watch of this process, started on first use; null without an X display that has XInput 2.2.
    static X11HeldKeys *instance();
    ~X11HeldKeys();
    X11HeldKeys(const X11HeldKeys &) = delete;
    X11HeldKeys &operator=(const X11HeldKeys &) = delete;

    // Keycodes of the keys held now, once every key event sent before the call has been read. A caller that has
    // just sent keys syncs its own connection first, so the server has made them into events.
    std::vector<unsigned int> held_keys();
    std::vector<unsigned int> held_modifiers();
    bool is_modifier(unsigned int keycode) const { return _modifiers.count(keycode) > 0; }

private:
    X11HeldKeys(Display *display, int xi_opcode, std::set<unsigned int> modifiers, int wake_read, int wake_write);
    static std::unique_ptr<X11HeldKeys> _open();
    void _run();
    void _read_events();
    void _sync();

    Display *_display;
    int _xi_opcode;
    const std::set<unsigned int> _modifiers;
    std::shared_ptr<InjectedKeys::Reader> _injected;
    int _wake_read;
    int _wake_write;
    std::atomic<bool> _stopped { false };

    std::mutex _lock;
    std::condition_variable _synced;
    std::set<unsigned int> _held;
    unsigned long long _requested = 0;
    unsigned long long _served = 0;
    std::thread _thread;
};

} // namespace murmex::platform
