#pragma once

#include <QPoint>
#include <QSize>
#include <cstdint>

struct wl_display;
struct wl_seat;
struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;

// A mouse for tests in a wlroots compositor: its presses reach whatever surface lies under it, through the
// compositor's own focus rules. A headless compositor has no pointer of its own until this one is made.
namespace murmex::wayland_test
{

class VirtualPointer
{
public:
    // Connects to the compositor named by WAYLAND_DISPLAY; `layout` is the size of the whole output layout.
    explicit VirtualPointer(QSize layout);
    ~VirtualPointer();
    VirtualPointer(const VirtualPointer &) = delete;
    VirtualPointer &operator=(const VirtualPointer &) = delete;

    bool ready() const { return _pointer != nullptr; }
    bool click(QPoint point, int button = 1);
    // Presses the left button at `from`, moves to `to` in small steps and lets go there.
    bool drag(QPoint from, QPoint to);

private:
    void _move_to(QPoint point);
    void _button(std::uint32_t code, bool pressed);

    QSize _layout;
    wl_display *_display = nullptr;
    wl_seat *_seat = nullptr;
    zwlr_virtual_pointer_manager_v1 *_manager = nullptr;
    zwlr_virtual_pointer_v1 *_pointer = nullptr;
};

} // namespace murmex::wayland_test
