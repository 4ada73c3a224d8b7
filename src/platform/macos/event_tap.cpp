#include "platform/macos/event_tap.h"

namespace murmex::platform
{

EventTap::~EventTap()
{
    if (_tap)
        CFRelease(_tap);
}

bool EventTap::create(CGEventMask events)
{
    _tap = CGEventTapCreate(kCGSessionEventTap, kCGHeadInsertEventTap, kCGEventTapOptionListenOnly, events,
                            &EventTap::_on_event, this);
    return _tap != nullptr;
}

void EventTap::run_tap()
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

CGEventRef EventTap::_on_event(CGEventTapProxy, CGEventType type, CGEventRef event, void *context)
{
    auto *self = static_cast<EventTap *>(context);
    // The system switches off a tap that was slow or that the user paused; it is switched on again.
    if (type == kCGEventTapDisabledByTimeout || type == kCGEventTapDisabledByUserInput) {
        CGEventTapEnable(self->_tap, true);
        return event;
    }
    try {
        self->on_event(type, event);
    } catch (...) {
    }
    return event;
}

} // namespace murmex::platform
