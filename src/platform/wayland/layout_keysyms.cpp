/*
 * Opens a short-lived Wayland connection, receives the seat keyboard's keymap as text, and has
 * xkbcommon compile it into a map from character to keysym. read_keymap() drives the protocol: its
 * listeners fill one Probe step by step, the seat first, then the keyboard, then the keymap.
 * wayland_layout_keysyms() walks the first two levels of each layout and keeps the characters that
 * all layouts share. The listeners fire only inside the roundtrips, so everything stays on the
 * calling thread, and nothing is cached between calls.
 */
#include "platform/wayland/layout_keysyms.h"

#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

namespace murmex::platform
{

namespace
{

// Lives on read_keymap()'s stack and reaches the listeners as their data pointer, so it must
// outlast the last roundtrip.
struct Probe {
    wl_seat *seat = nullptr;
    wl_keyboard *keyboard = nullptr;
    std::string keymap;
    // Set even when the keymap turns out unusable: it ends the waiting, while an empty keymap
    // marks the failure.
    bool keymap_sent = false;
};

// Takes the first seat announced and ignores later ones. Bound at version 1, the seat sends
// neither its name nor the keyboard's repeat info.
void on_global(void *data, wl_registry *registry, std::uint32_t name, const char *interface, std::uint32_t)
{
    auto *probe = static_cast<Probe *>(data);
    if (!probe->seat && std::strcmp(interface, wl_seat_interface.name) == 0)
        probe->seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
}

void on_global_remove(void *, wl_registry *, std::uint32_t) { }

const wl_registry_listener registry_listener = { on_global, on_global_remove };

void on_keymap(void *data, wl_keyboard *, std::uint32_t format, std::int32_t fd, std::uint32_t size)
{
    auto *probe = static_cast<Probe *>(data);
    probe->keymap_sent = true;
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
        void *text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (text != MAP_FAILED) {
            // The text ends with a NUL byte.
            probe->keymap.assign(static_cast<const char *>(text), strnlen(static_cast<const char *>(text), size));
            munmap(text, size);
        }
    }
    // The receiver owns the descriptor, so it is closed for an unknown format or a failed mapping
    // too.
    close(fd);
}

// libwayland aborts on an event whose handler is null, so events of no interest still need these
// empty functions.
void on_enter(void *, wl_keyboard *, std::uint32_t, wl_surface *, wl_array *) { }
void on_leave(void *, wl_keyboard *, std::uint32_t, wl_surface *) { }
void on_key(void *, wl_keyboard *, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) { }
void on_modifiers(void *, wl_keyboard *, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) { }
void on_repeat_info(void *, wl_keyboard *, std::int32_t, std::int32_t) { }

const wl_keyboard_listener keyboard_listener = { on_keymap, on_enter, on_leave, on_key, on_modifiers, on_repeat_info };

void on_capabilities(void *data, wl_seat *seat, std::uint32_t capabilities)
{
    auto *probe = static_cast<Probe *>(data);
    // A seat may announce its capabilities again; the first keyboard is kept, so none leaks.
    if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && !probe->keyboard) {
        probe->keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(probe->keyboard, &keyboard_listener, probe);
    }
}

void on_seat_name(void *, wl_seat *, const char *) { }

const wl_seat_listener seat_listener = { on_capabilities, on_seat_name };

std::optional<std::string> read_keymap()
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return std::nullopt;
    Probe probe;
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &probe);
    // Once this returns, the globals have been announced; a seat still null means there is none.
    wl_display_roundtrip(display);
    if (probe.seat) {
        // One roundtrip brings the capabilities and makes on_capabilities() request the keyboard,
        // the next brings its keymap. The limit of three lets a seat without a keyboard end the
        // wait.
        wl_seat_add_listener(probe.seat, &seat_listener, &probe);
        // Capabilities, then the keymap of the keyboard they bring.
        for (int round = 0; round < 3 && !probe.keymap_sent; ++round)
            wl_display_roundtrip(display);
    }
    if (probe.keyboard)
        wl_keyboard_destroy(probe.keyboard);
    if (probe.seat)
        wl_seat_destroy(probe.seat);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (probe.keymap.empty())
        return std::nullopt;
    return probe.keymap;
}

} // namespace

std::optional<std::map<char32_t, std::uint32_t>> wayland_layout_keysyms()
{
    const std::optional<std::string> text = read_keymap();
    if (!text)
        return std::nullopt;
    // The keymap text is complete in itself, so neither the system's include paths nor the
    // environment may influence it.
    xkb_context *context = xkb_context_new(
        static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    if (!context)
        return std::nullopt;
    xkb_keymap *keymap
        = xkb_keymap_new_from_string(context, text->c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) {
        xkb_context_unref(context);
        return std::nullopt;
    }
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts(keymap);
    std::map<char32_t, std::uint32_t> found;
    // In how many layouts each character occurs; in_layout holds a character once, so several keys
    // for it count as one.
    std::map<char32_t, xkb_layout_index_t> layouts_with;
    for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
        std::map<char32_t, std::uint32_t> in_layout;
        for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= xkb_keymap_max_keycode(keymap); ++key) {
            for (xkb_level_index_t level = 0; level < 2 && level < xkb_keymap_num_levels_for_key(keymap, key, layout);
                 ++level) {
                const xkb_keysym_t *syms = nullptr;
                const int count = xkb_keymap_key_get_syms_by_level(keymap, key, layout, level, &syms);
                for (int i = 0; i < count; ++i) {
                    // Gives 0 for a keysym without a character, such as Shift; the 0x20 bound
                    // drops those together with Return and Tab.
                    const char32_t c = xkb_keysym_to_utf32(syms[i]);
                    if (c >= 0x20 && c != 0x7f && !in_layout.count(c))
                        in_layout.emplace(c, syms[i]);
                }
            }
        }
        for (const auto &[c, keysym] : in_layout) {
            // emplace keeps the keysym of the first layout that has the character.
            found.emplace(c, keysym);
            ++layouts_with[c];
        }
    }
    // With a US and a Russian layout, 'a' counts 1 of 2 and is erased, while a space counts 2 and
    // stays. A single layout keeps everything.
    for (auto it = found.begin(); it != found.end();)
        it = layouts_with[it->first] == layouts ? std::next(it) : found.erase(it);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return found;
}

} // namespace murmex::platform
