#include "platform/pointer_listener.h"

#include "platform/macos/event_tap.h"

// The mouse-button events of the session, seen through a listen-only event tap.
namespace murmex::platform
{

namespace
{

constexpr CGEventMask BUTTON_EVENTS = CGEventMaskBit(kCGEventLeftMouseDown) | CGEventMaskBit(kCGEventLeftMouseUp)
    | CGEventMaskBit(kCGEventRightMouseDown) | CGEventMaskBit(kCGEventRightMouseUp)
    | CGEventMaskBit(kCGEventOtherMouseDown) | CGEventMaskBit(kCGEventOtherMouseUp);

class PointerListenerMacos : public PointerListener, public EventTap
{
public:
    explicit PointerListenerMacos(PointerCallback callback)
        : _callback(std::move(callback))
    {
    }

    void run() override { run_tap(); }
    void stop() override { stop_tap(); }

private:
    void on_event(CGEventType type, CGEventRef event) override
    {
        int button = 0;
        bool pressed = false;
        switch (type) {
        case kCGEventLeftMouseDown:
        case kCGEventLeftMouseUp:
            button = 1, pressed = type == kCGEventLeftMouseDown;
            break;
        case kCGEventRightMouseDown:
        case kCGEventRightMouseUp:
            button = 3, pressed = type == kCGEventRightMouseDown;
            break;
        case kCGEventOtherMouseDown:
        case kCGEventOtherMouseUp: {
            // Quartz numbers the middle button 2 and the side buttons 3 and 4; X11 calls those 2, 8 and 9.
            const int64_t number = CGEventGetIntegerValueField(event, kCGMouseEventButtonNumber);
            button = number == 2 ? 2 : int(number) + 5;
            pressed = type == kCGEventOtherMouseDown;
            break;
        }
        default:
            return;
        }
        // Global display coordinates in points, origin at the top left of the main display, like Qt's.
        const CGPoint where = CGEventGetLocation(event);
        _callback(int(where.x), int(where.y), button, pressed);
    }

    PointerCallback _callback;
};

} // namespace

std::unique_ptr<PointerListener> create_pointer_listener(PointerCallback callback)
{
    auto listener = std::make_unique<PointerListenerMacos>(std::move(callback));
    if (!listener->create(BUTTON_EVENTS))
        return nullptr;
    return listener;
}

} // namespace murmex::platform
