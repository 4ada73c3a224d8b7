#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

// Typing in a Wayland session through the compositor's virtual keyboard (wlroots compositors: sway, Hyprland,
// river, labwc, Wayfire). The keys reach the surface with the keyboard focus, native or XWayland. Each batch
// uploads a keymap of its own, so every character arrives whatever the user's layout; the user's own keyboard
// keeps its keymap.
namespace murmex::platform
{

class VirtualKeyboard
{
public:
    // The process's one keyboard. It stays connected once made: a compositor attaches a new keyboard late, and
    // the first keys sent through a fresh one can be lost.
    static VirtualKeyboard &instance();

    // True when the Wayland display named by the environment offers a seat and the virtual keyboard global.
    static bool offered();

    // Types the code points in order, pausing `interval` seconds after each; line breaks press Return, tabs Tab.
    bool type(const std::u32string &text, double interval);
    // One chord of keysyms: modifiers held down, the other keys pressed and released in order.
    bool chord(const std::vector<std::uint32_t> &keysyms);

    VirtualKeyboard(const VirtualKeyboard &) = delete;
    VirtualKeyboard &operator=(const VirtualKeyboard &) = delete;

private:
    VirtualKeyboard() = default;
    ~VirtualKeyboard();

    bool _connect();
    void _disconnect();
    bool _upload_keymap(const std::string &text);
    void _key(std::uint32_t key, bool pressed);
    bool _flush();

    std::mutex _mutex;
    wl_display *_display = nullptr;
    wl_registry *_registry = nullptr;
    wl_seat *_seat = nullptr;
    zwp_virtual_keyboard_manager_v1 *_manager = nullptr;
    zwp_virtual_keyboard_v1 *_keyboard = nullptr;
};

} // namespace murmex::platform
