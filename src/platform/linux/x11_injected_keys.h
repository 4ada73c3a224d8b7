#pragma once

#include <X11/Xlib.h>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// The key events Murmex itself sends through XTest. The X server gives no mark to tell them from the user's own
// keys, so every listener of raw key events (the shortcut, the held-keys watch) matches what it reads against this
// record: an event Murmex sent moments ago is its own, everything else is the user's.
namespace murmex::platform
{

class InjectedKeys
{
public:
    // One listener's share of the record: each injected event can be claimed once by each listener.
    class Reader
    {
    public:
        // True when an event Murmex sent with this key and direction is still unclaimed; it is claimed now.
        bool claim(unsigned int keycode, bool press);

    private:
        friend class InjectedKeys;
        std::vector<unsigned int> _keycodes;
        struct Entry {
            unsigned int keycode;
            bool press;
            std::chrono::steady_clock::time_point sent;
        };
        std::mutex _lock;
        std::deque<Entry> _entries;
    };

    static InjectedKeys &instance();

    // Called before the event is sent, so no listener can read it first.
    void note(unsigned int keycode, bool press);
    // A reader of the events of these keys only.
    std::shared_ptr<Reader> subscribe(std::vector<unsigned int> keycodes);

private:
    std::mutex _lock;
    std::vector<std::weak_ptr<Reader>> _readers;
};

// Sends one XTest key event, noted first. Every key Murmex sends on X11 goes through here.
void send_key_event(Display *display, unsigned int keycode, bool press);

} // namespace murmex::platform
