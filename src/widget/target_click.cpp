/*
 * Turns one press outside the widget into a callback. listen() runs a global listener on its own
 * thread, and its presses and the timer's end are posted through the core before they touch this
 * object. stop() drops timer, callback and listener together, and listen(), an accepted press and
 * the destructor all go through it.
 */
#include "widget/target_click.h"

#include <utility>

namespace murmex::widget
{

namespace
{

const QString NO_MOUSE_HOOK
    = QStringLiteral("Click-to-type needs a global mouse hook, which is missing on this system (an X11 session "
                     "provides it).");
// Past this the user has gone elsewhere; a click much later must not choose where a dictation goes.
constexpr double TARGET_WAIT_SECONDS = 60.0;

} // namespace

TargetClick::TargetClick(SessionView &view, std::shared_ptr<SessionCore> core)
    : _view(view)
    , _core(std::move(core))
{
}

TargetClick::~TargetClick()
{
    stop();
}

bool TargetClick::listen(std::function<void()> on_click, std::function<void()> on_timeout)
{
    stop();
    auto core = _core;
    std::shared_ptr<platform::PointerListener> listener;
    if (core->ports.create_pointer_listener) {
        listener = core->ports.create_pointer_listener([core, self = this](int x, int y, int button, bool pressed) {
            if (!pressed || button != 1)
                return;
            core->post([self, x, y] { self->_on_press(x, y); });
        });
    }
    if (!listener) {
        _view.show_snack_bar(NO_MOUSE_HOOK);
        return false;
    }
    _listener = listener;
    _on_click = std::move(on_click);
    // The thread holds its own reference, so stop() can let go of _listener while run() is still
    // returning.
    core->ports.start_thread([listener] { listener->run(); });
    if (core->ports.start_timer) {
        _wait = core->ports.start_timer(TARGET_WAIT_SECONDS,
                                        [core, self = this, listener, on_timeout = std::move(on_timeout)] {
                                            core->post([self, listener, on_timeout] {
                                                // Only the wait of the listener still running ends: a new selection has
                                                // a timer of its own.
                                                if (self->_listener == listener)
                                                    on_timeout();
                                            });
                                        });
    }
    return true;
}

void TargetClick::_on_press(int x, int y)
{
    // Without a valid rectangle the widget counts as 320 by 170 at the origin. Edges belong to it:
    // a press at x = 320, y = 10 is ignored, one at x = 321 chooses the target.
    const QRect rect = _view.window_rect();
    const int left = rect.isValid() ? rect.x() : 0;
    const int top = rect.isValid() ? rect.y() : 0;
    const int width = rect.isValid() ? rect.width() : 320;
    const int height = rect.isValid() ? rect.height() : 170;
    if (x >= left && x <= left + width && y >= top && y <= top + height)
        return;
    if (!_listener)
        return;
    // Moved out first because stop() empties _on_click.
    const auto on_click = std::move(_on_click);
    stop();
    on_click();
}

void TargetClick::stop()
{
    if (auto wait = std::exchange(_wait, nullptr))
        wait->cancel();
    _on_click = {};
    if (!_listener)
        return;
    // The destructor comes through here, so no exception may leave.
    try {
        _listener->stop();
    } catch (...) {
    }
    _listener.reset();
}

} // namespace murmex::widget
