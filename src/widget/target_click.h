#pragma once

#include "widget/session_core.h"
#include "widget/session_view.h"

#include <functional>
#include <memory>

namespace murmex::widget
{

// The wait for the click on the window the text is for: a global pointer listener on a thread of its own, where a
// press of the first button outside the widget chooses the target, and a minute without one ends the wait.
class TargetClick
{
public:
    TargetClick(SessionView &view, std::shared_ptr<SessionCore> core);
    ~TargetClick();
    TargetClick(const TargetClick &) = delete;
    TargetClick &operator=(const TargetClick &) = delete;

    // False, with the notice shown, when this system offers no global mouse hook.
    bool listen(std::function<void()> on_click, std::function<void()> on_timeout);
    void stop();

private:
    void _on_press(int x, int y);

    SessionView &_view;
    std::shared_ptr<SessionCore> _core;
    std::shared_ptr<platform::PointerListener> _listener;
    std::shared_ptr<TimerHandle> _wait;
    std::function<void()> _on_click;
};

} // namespace murmex::widget
