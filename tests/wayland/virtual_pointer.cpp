/*
 * Clicks and drags through a wlroots virtual pointer over its own Wayland connection. The
 * constructor collects the seat and the pointer manager from the registry and makes the pointer
 * from both; if either is absent or the connection fails, `_pointer` stays null and click() and
 * drag() return false at once. Both build on _move_to() and _button(), which queue requests, and
 * on round trips that send these and wait until the compositor has handled them.
 */
#include "wayland/virtual_pointer.h"

#include "virtual-pointer-unstable-v1-client-protocol.h"

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <wayland-client.h>

namespace murmex::wayland_test
{

namespace
{

// Linux input event codes, as the protocol takes them; click() maps its own 3 to the right button
// and every other number to the left.
constexpr std::uint32_t BUTTON_LEFT = 0x110;
constexpr std::uint32_t BUTTON_RIGHT = 0x111;

struct Globals {
    wl_seat *seat = nullptr;
    zwlr_virtual_pointer_manager_v1 *manager = nullptr;
};

void on_global(void *data, wl_registry *registry, std::uint32_t name, const char *interface, std::uint32_t)
{
    // `data` is the constructor's local Globals, so the registry must be destroyed before that
    // goes out of scope. The first seat announced is the one kept.
    auto *globals = static_cast<Globals *>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !globals->seat)
        globals->seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        globals->manager = static_cast<zwlr_virtual_pointer_manager_v1 *>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}

void on_global_remove(void *, wl_registry *, std::uint32_t) { }

const wl_registry_listener LISTENER = { on_global, on_global_remove };

std::uint32_t now_ms()
{
    // Shared by all pointers in the process, so event times keep rising from one pointer to the
    // next.
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return static_cast<std::uint32_t>(clock.elapsed());
}

} // namespace

VirtualPointer::VirtualPointer(QSize layout)
    : _layout(layout)
{
    _display = wl_display_connect(nullptr);
    if (!_display)
        return;
    Globals globals;
    wl_registry *registry = wl_display_get_registry(_display);
    wl_registry_add_listener(registry, &LISTENER, &globals);
    wl_display_roundtrip(_display);
    wl_registry_destroy(registry);
    _seat = globals.seat;
    _manager = globals.manager;
    if (_seat && _manager)
        _pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(_manager, _seat);
    // Protocol errors show up only after a round trip, so this one tells whether the compositor
    // accepted the pointer.
    if (wl_display_roundtrip(_display) < 0)
        _pointer = nullptr;
}

VirtualPointer::~VirtualPointer()
{
    if (!_display)
        return;
    if (_pointer)
        zwlr_virtual_pointer_v1_destroy(_pointer);
    if (_manager)
        zwlr_virtual_pointer_manager_v1_destroy(_manager);
    if (_seat)
        wl_seat_destroy(_seat);
    // Sends the queued destroy requests before the connection closes.
    wl_display_roundtrip(_display);
    wl_display_disconnect(_display);
}

void VirtualPointer::_move_to(QPoint point)
{
    // The position is a share of the layout: (640, 360) in 1280x720 is the centre. Coordinates
    // must not be negative, since the unsigned casts would wrap them.
    zwlr_virtual_pointer_v1_motion_absolute(
        _pointer, now_ms(), static_cast<std::uint32_t>(point.x()), static_cast<std::uint32_t>(point.y()),
        static_cast<std::uint32_t>(_layout.width()), static_cast<std::uint32_t>(_layout.height()));
    zwlr_virtual_pointer_v1_frame(_pointer);
}

void VirtualPointer::_button(std::uint32_t code, bool pressed)
{
    zwlr_virtual_pointer_v1_button(_pointer, now_ms(), code,
                                   pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(_pointer);
}

bool VirtualPointer::click(QPoint point, int button)
{
    if (!_pointer)
        return false;
    // A window that opened under a resting pointer learns of it only when the pointer moves: come from aside.
    _move_to(point + QPoint(3, 3));
    _move_to(point);
    if (wl_display_roundtrip(_display) < 0)
        return false;
    // The client under the pointer learns of it before the press, as with a hand on a mouse.
    QThread::msleep(50);
    const std::uint32_t code = button == 3 ? BUTTON_RIGHT : BUTTON_LEFT;
    _button(code, true);
    wl_display_roundtrip(_display);
    QThread::msleep(30);
    _button(code, false);
    return wl_display_roundtrip(_display) >= 0;
}

bool VirtualPointer::drag(QPoint from, QPoint to)
{
    if (!_pointer)
        return false;
    _move_to(from + QPoint(3, 3));
    _move_to(from);
    wl_display_roundtrip(_display);
    QThread::msleep(50);
    _button(BUTTON_LEFT, true);
    wl_display_roundtrip(_display);
    // A hand on a mouse moves a few pixels per event.
    const int steps = std::max(1, int((to - from).manhattanLength() / 4));
    // From (0, 0) to (40, 20) the distance is 60, which gives 15 steps, the first to (3, 1).
    // Multiplying before dividing makes the last step land exactly on `to`.
    for (int step = 1; step <= steps; ++step) {
        _move_to(from + (to - from) * step / steps);
        wl_display_roundtrip(_display);
        QThread::msleep(8);
    }
    _button(BUTTON_LEFT, false);
    return wl_display_roundtrip(_display) >= 0;
}

} // namespace murmex::wayland_test
