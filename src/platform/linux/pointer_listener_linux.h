#pragma once

#include "platform/pointer_listener.h"

#include <atomic>

typedef struct _XDisplay Display;

namespace murmex::platform
{

// XInput2 raw button events (version 2.2, without which releases go missing) on a private X connection.
// Raw events are delivered beside the normal ones, so nothing is grabbed or consumed.
class PointerListenerLinux : public PointerListener
{
public:
    // Empty when there is no X display or it lacks XInput 2.2.
    static std::unique_ptr<PointerListenerLinux> open(PointerCallback callback);
    ~PointerListenerLinux() override;

    void run() override;
    void stop() override;

private:
    PointerListenerLinux(Display *display, int xi_opcode, int wake_read, int wake_write, PointerCallback callback);

    Display *_display;
    int _xi_opcode;
    int _wake_read;
    int _wake_write;
    std::atomic<bool> _stopped { false };
    PointerCallback _callback;
};

} // namespace murmex::platform
