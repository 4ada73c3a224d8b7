/*
 * Records the keys this process sends so that listeners can tell them from the user's. Sending a
 * key first adds an entry to the queue of each living reader that follows its keycode; the
 * listener then claims the entry when the matching raw event arrives. Senders and listeners may be
 * on different threads, so the reader list and each queue have their own lock.
 */
#include "platform/linux/x11_injected_keys.h"

#include <X11/extensions/XTest.h>
#include <algorithm>

namespace murmex::platform
{

namespace
{

// The server turns a sent key into raw events at once; an entry this old was never read and only hides the user's.
constexpr auto ENTRY_LIFETIME = std::chrono::seconds(2);

} // namespace

bool InjectedKeys::Reader::claim(unsigned int keycode, bool press)
{
    const std::lock_guard guard(_lock);
    const auto now = std::chrono::steady_clock::now();
    // Entries are appended as keys are sent, so the oldest are at the front.
    while (!_entries.empty() && now - _entries.front().sent > ENTRY_LIFETIME)
        _entries.pop_front();
    const auto it = std::find_if(_entries.begin(), _entries.end(),
                                 [&](const Entry &entry) { return entry.keycode == keycode && entry.press == press; });
    if (it == _entries.end())
        return false;
    // One entry covers one event: a key sent twice needs two claims, and a third press counts as
    // the user's.
    _entries.erase(it);
    return true;
}

InjectedKeys &InjectedKeys::instance()
{
    static InjectedKeys keys;
    return keys;
}

void InjectedKeys::note(unsigned int keycode, bool press)
{
    const std::lock_guard guard(_lock);
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(_readers, [](const std::weak_ptr<Reader> &reader) { return reader.expired(); });
    for (const auto &weak : _readers) {
        // The record does not keep readers alive, so one may vanish between the clean-up above and
        // this line.
        const auto reader = weak.lock();
        if (reader
            && std::find(reader->_keycodes.begin(), reader->_keycodes.end(), keycode) != reader->_keycodes.end()) {
            const std::lock_guard entries(reader->_lock);
            reader->_entries.push_back({ keycode, press, now });
        }
    }
}

std::shared_ptr<InjectedKeys::Reader> InjectedKeys::subscribe(std::vector<unsigned int> keycodes)
{
    auto reader = std::make_shared<Reader>();
    reader->_keycodes = std::move(keycodes);
    const std::lock_guard guard(_lock);
    _readers.push_back(reader);
    return reader;
}

void send_key_event(Display *display, unsigned int keycode, bool press)
{
    InjectedKeys::instance().note(keycode, press);
    // The last argument is a delay in milliseconds; CurrentTime is zero, so the key is not
    // delayed.
    XTestFakeKeyEvent(display, keycode, press ? True : False, CurrentTime);
}

} // namespace murmex::platform
