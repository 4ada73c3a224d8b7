#include "platform/pointer_listener.h"

#include <ApplicationServices/ApplicationServices.h>

#include <atomic>

// A listen-only event tap receives copies of the mouse-button events; it cannot hold or change them, so the
// click still reaches the window under the pointer.
namespace murmex::platform
{

namespace
{

constexpr CGEventMask BUTTON_EVENTS = CGEventMaskBit(kCGEventLeftMouseDown) | CGEventMaskBit(kCGEventLeftMouseUp)
    | CGEventMaskBit(kCGEventRightMouseDown) | CGEventMaskBit(kCGEventRightMouseUp)
    | CGEventMaskBit(kCGEventOtherMouseDown) | CGEventMaskBit(kCGEventOtherMouseUp);

class PointerListenerMacos : public PointerListener
{
public:
    explicit PointerListenerMacos(PointerCallback callback)
        : _callback(std::move(callback))
    {
    }

    ~PointerListenerMacos() override
    {
        if (_tap)
            CFRelease(_tap);
    }

    // False without the Input Monitoring permission: the system then refuses the tap.
    bool create()
    {
        _tap = CGEventTapCreate(kCGSessionEventTap, kCGHeadInsertEventTap, kCGEventTapOptionListenOnly, BUTTON_EVENTS,
                                &PointerListenerMacos::_on_event, this);
        return _tap != nullptr;
    }

    void run() override
    {
        CFRunLoopSourceRef source = CFMachPortCreateRunLoopSource(kCFAllocatorDefault, _tap, 0);
        if (!source)
            return;
        CFRunLoopAddSource(CFRunLoopGetCurrent(), source, kCFRunLoopCommonModes);
        CGEventTapEnable(_tap, true);
        // Short turns of the loop so that a stop from another thread, even one before the loop ran, ends it.
        while (!_stopped)
            CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.1, false);
        CGEventTapEnable(_tap, false);
        CFRunLoopRemoveSource(CFRunLoopGetCurrent(), source, kCFRunLoopCommonModes);
        CFRelease(source);
    }

    void stop() override { _stopped = true; }

private:
    static CGEventRef _on_event(CGEventTapProxy, CGEventType type, CGEventRef event, void *context)
    {
        auto *self = static_cast<PointerListenerMacos *>(context);
        if (type == kCGEventTapDisabledByTimeout || type == kCGEventTapDisabledByUserInput) {
            CGEventTapEnable(self->_tap, true);
            return event;
        }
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
            return event;
        }
        // Global display coordinates in points, origin at the top left of the main display, like Qt's.
        const CGPoint where = CGEventGetLocation(event);
        try {
            self->_callback(int(where.x), int(where.y), button, pressed);
        } catch (...) {
        }
        return event;
    }

    PointerCallback _callback;
    CFMachPortRef _tap = nullptr;
    std::atomic<bool> _stopped { false };
};

} // namespace

std::unique_ptr<PointerListener> create_pointer_listener(PointerCallback callback)
{
    auto listener = std::make_unique<PointerListenerMacos>(std::move(callback));
    if (!listener->create())
        return nullptr;
    return listener;
}

} // namespace murmex::platform
