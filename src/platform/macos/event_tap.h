#pragma once

#include <ApplicationServices/ApplicationServices.h>

#include <atomic>

namespace murmex::platform
{

// A listen-only event tap receives copies of the session's input events; it cannot hold or change them, so they
// still reach the application they are meant for. The system refuses the tap without the Input Monitoring
// permission.
class EventTap
{
public:
    virtual ~EventTap();

    // False when the system refuses the tap.
    bool create(CGEventMask events);
    // Hands events to on_event() on the calling thread until stop_tap(), which may come from any thread, even
    // before this runs.
    void run_tap();
    void stop_tap() { _stopped = true; }

protected:
    virtual void on_event(CGEventType type, CGEventRef event) = 0;

private:
    static CGEventRef _on_event(CGEventTapProxy, CGEventType type, CGEventRef event, void *context);

    CFMachPortRef _tap = nullptr;
    std::atomic<bool> _stopped { false };
};

} // namespace murmex::platform
