/*
 * Types text and key chords by acting as a Wayland keyboard that brings its own keymap. Both
 * typing calls take the mutex, make or reuse the connection, upload a keymap holding just the
 * keysyms they need, then send key events with the codes that keymap assigned. Requests only queue
 * in libwayland's buffer, so a flush or round trip is what hands them over and reveals a failure.
 * A new keymap replaces the one before, so key codes from one batch mean nothing in the next.
 */
#include "platform/wayland/virtual_keyboard.h"

#include "platform/wayland/virtual_keymap.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <set>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <wayland-client.h>

namespace murmex::platform
{

namespace
{

// A fresh keyboard is attached to the seat a little after the compositor has seen it.
constexpr auto SETTLE_AFTER_CONNECT = std::chrono::milliseconds(200);
constexpr std::uint32_t KEYMAP_FORMAT_XKB_V1 = 1;
// A compositor that reads nothing for this long has stopped taking keys.
constexpr int FLUSH_TIMEOUT_MS = 2000;

// Filled in by on_global while a round trip runs. With `bind` off only the seen flags change, so a
// probe learns what is there without creating objects.
struct Globals {
    wl_seat *seat = nullptr;
    zwp_virtual_keyboard_manager_v1 *manager = nullptr;
    bool seen_seat = false;
    bool seen_manager = false;
    bool bind = true;
};

// The first seat announced wins and later ones are ignored; both globals are bound at version 1.
void on_global(void *data, wl_registry *registry, std::uint32_t name, const char *interface, std::uint32_t)
{
    auto *globals = static_cast<Globals *>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !globals->seen_seat) {
        globals->seen_seat = true;
        if (globals->bind)
            globals->seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
        globals->seen_manager = true;
        if (globals->bind)
            globals->manager = static_cast<zwp_virtual_keyboard_manager_v1 *>(
                wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    }
}

void on_global_remove(void *, wl_registry *, std::uint32_t) { }

const wl_registry_listener REGISTRY_LISTENER = { on_global, on_global_remove };

std::uint32_t now_ms()
{
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void pause_for(double interval)
{
    if (interval > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(interval));
}

} // namespace

VirtualKeyboard &VirtualKeyboard::instance()
{
    static VirtualKeyboard keyboard;
    return keyboard;
}

// Opens a short-lived connection of its own, so the probe neither takes the mutex nor disturbs the
// shared keyboard. The round trip returns after the registry has announced its globals, so the
// flags are complete by then.
bool VirtualKeyboard::offered()
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return false;
    Globals globals;
    globals.bind = false;
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &REGISTRY_LISTENER, &globals);
    const bool answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return answered && globals.seen_seat && globals.seen_manager;
}

VirtualKeyboard::~VirtualKeyboard()
{
    _disconnect();
}

// Reuses a connection with no recorded error; otherwise clears the remains and builds everything
// anew, paying the settling pause again. True after a fresh build means the compositor accepted
// the keyboard.
bool VirtualKeyboard::_connect()
{
    if (_display && wl_display_get_error(_display) == 0)
        return true;
    _disconnect();
    _display = wl_display_connect(nullptr);
    if (!_display)
        return false;
    Globals globals;
    _registry = wl_display_get_registry(_display);
    wl_registry_add_listener(_registry, &REGISTRY_LISTENER, &globals);
    wl_display_roundtrip(_display);
    _seat = globals.seat;
    _manager = globals.manager;
    if (!_seat || !_manager) {
        _disconnect();
        return false;
    }
    _keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(_manager, _seat);
    // A compositor that refuses this client answers with a protocol error on the display.
    if (wl_display_roundtrip(_display) < 0) {
        _disconnect();
        return false;
    }
    std::this_thread::sleep_for(SETTLE_AFTER_CONNECT);
    return true;
}

// Works from a half-built state, since each pointer is checked. Proxies go before the display they
// belong to, and resetting the pointers makes a second call do nothing.
void VirtualKeyboard::_disconnect()
{
    if (!_display)
        return;
    if (_keyboard)
        zwp_virtual_keyboard_v1_destroy(_keyboard);
    if (_manager)
        wl_proxy_destroy(reinterpret_cast<wl_proxy *>(_manager));
    if (_seat)
        wl_seat_destroy(_seat);
    if (_registry)
        wl_registry_destroy(_registry);
    wl_display_flush(_display);
    wl_display_disconnect(_display);
    _display = nullptr;
    _registry = nullptr;
    _seat = nullptr;
    _manager = nullptr;
    _keyboard = nullptr;
}

bool VirtualKeyboard::_upload_keymap(const std::string &text)
{
    const int fd = memfd_create("murmex-keymap", MFD_CLOEXEC);
    if (fd < 0)
        return false;
    // The compositor reads the keymap as a C string, terminator included.
    const std::size_t size = text.size() + 1;
    const bool written = write(fd, text.c_str(), size) == static_cast<ssize_t>(size);
    if (written)
        zwp_virtual_keyboard_v1_keymap(_keyboard, KEYMAP_FORMAT_XKB_V1, fd, static_cast<std::uint32_t>(size));
    // libwayland duplicates the descriptor when it queues the request, so this copy can be closed
    // before the flush.
    close(fd);
    return written && _flush();
}

void VirtualKeyboard::_key(std::uint32_t key, bool pressed)
{
    zwp_virtual_keyboard_v1_key(_keyboard, now_ms(), key,
                                pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

bool VirtualKeyboard::_flush()
{
    // Keys sent without a pause fill the socket faster than the compositor reads it: wait until it drains.
    while (wl_display_flush(_display) < 0) {
        if (errno != EAGAIN)
            return false;
        // The time limit applies to each wait, so a slow compositor is tolerated as long as the
        // socket keeps draining.
        pollfd writable { wl_display_get_fd(_display), POLLOUT, 0 };
        if (poll(&writable, 1, FLUSH_TIMEOUT_MS) <= 0)
            return false;
    }
    return wl_display_get_error(_display) == 0;
}

// Holding the mutex throughout keeps other calls from replacing the keymap between keys.
// Characters without a keysym are skipped without a pause and do not make the result false; a
// false result can come after part of the text was typed.
bool VirtualKeyboard::type(const std::u32string &text, double interval)
{
    std::lock_guard lock(_mutex);
    if (!_connect())
        return false;
    std::size_t start = 0;
    while (start < text.size()) {
        // One keymap per batch of text whose distinct characters fit on the keys there are.
        std::vector<std::uint32_t> keysyms;
        std::set<std::uint32_t> distinct;
        std::size_t end = start;
        for (; end < text.size(); ++end) {
            const std::uint32_t keysym = keysym_for_character(text[end]);
            if (!keysym || distinct.count(keysym))
                continue;
            // Only a new keysym can end the batch. With 247 already collected, the 248th distinct
            // one stops the scan at its index, and the next batch begins with that character;
            // repeats cost no key.
            if (distinct.size() == VIRTUAL_KEYMAP_CAPACITY)
                break;
            distinct.insert(keysym);
            keysyms.push_back(keysym);
        }
        const VirtualKeymap keymap = build_virtual_keymap(keysyms);
        if (!_upload_keymap(keymap.text))
            return false;
        zwp_virtual_keyboard_v1_modifiers(_keyboard, 0, 0, 0, 0);
        for (std::size_t i = start; i < end; ++i) {
            const char32_t c = text[i];
            // "\r\n" is one line break.
            if (c == U'\n' && i > 0 && text[i - 1] == U'\r')
                continue;
            const std::uint32_t keysym = keysym_for_character(c);
            if (!keysym)
                continue;
            // The scan above gave each keysym of this batch a key, within the same capacity the
            // keymap builder enforces, so the lookup finds it.
            const std::uint32_t key = keymap.keys.at(keysym);
            _key(key, true);
            _key(key, false);
            if (!_flush())
                return false;
            pause_for(interval);
        }
        start = end;
    }
    // The round trip returns once the compositor has taken every key.
    return wl_display_roundtrip(_display) >= 0;
}

// Modifiers travel as a mask rather than as keys. Control_L (0xffe3) with v (0x76) gives mask 4
// and a keymap with v alone on key 1: set mask 4, press 1, release 1, clear the mask.
bool VirtualKeyboard::chord(const std::vector<std::uint32_t> &keysyms)
{
    std::lock_guard lock(_mutex);
    if (keysyms.empty() || !_connect())
        return false;
    std::uint32_t modifiers = 0;
    std::vector<std::uint32_t> keys;
    for (const std::uint32_t keysym : keysyms) {
        if (const std::uint32_t mask = modifier_mask_of(keysym))
            modifiers |= mask;
        else
            keys.push_back(keysym);
    }
    const VirtualKeymap keymap = build_virtual_keymap(keys);
    if (!_upload_keymap(keymap.text))
        return false;
    zwp_virtual_keyboard_v1_modifiers(_keyboard, modifiers, 0, 0, 0);
    for (const std::uint32_t keysym : keys)
        _key(keymap.keys.at(keysym), true);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it)
        _key(keymap.keys.at(*it), false);
    // The mask stays in force until it is replaced, so Control would remain down after the chord
    // without this.
    zwp_virtual_keyboard_v1_modifiers(_keyboard, 0, 0, 0, 0);
    return wl_display_roundtrip(_display) >= 0;
}

} // namespace murmex::platform
