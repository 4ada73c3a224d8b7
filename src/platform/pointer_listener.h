#pragma once

#include <functional>
#include <memory>

// Global mouse listener: observes button presses and releases anywhere on the screen without consuming them,
// so the press still reaches the window under the pointer.
namespace murmex::platform
{

// Screen position of the pointer, the button (1 left, 2 middle, 3 right, ...) and whether it went down.
using PointerCallback = std::function<void(int x, int y, int button, bool pressed)>;

class PointerListener
{
public:
    virtual ~PointerListener() = default;
    // Delivers events to the callback on the calling thread until stop(); returns at once after a stop.
    virtual void run() = 0;
    // Safe from any thread, before, during or after run(); later calls do nothing.
    virtual void stop() = 0;
};

// The platform's listener, or empty when this system offers no global mouse hook (no X display, Wayland).
std::unique_ptr<PointerListener> create_pointer_listener(PointerCallback callback);

} // namespace murmex::platform
