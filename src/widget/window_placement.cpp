#include "widget/window_placement.h"

#include "platform/display_session.h"

#include <cmath>

#include <QFile>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <algorithm>

namespace murmex::widget
{

namespace
{

// A move is over once the window has kept still this long; the window manager sends no end-of-drag signal.
constexpr int SETTLE_MS = 500;

} // namespace

std::optional<QPoint> _stored_position(const config::Settings &settings)
{
    const QPoint place(settings.window_x, settings.window_y);
    const config::Settings defaults;
    const QPoint built_in(defaults.window_x, defaults.window_y);
    if (place == built_in)
        return std::nullopt;
    return place;
}

QPoint _first_position(const QRect &screen, const QSize &size)
{
    constexpr int BOTTOM_GAP = 48;
    // On a 1920 by 1080 area at 0,0 a 300 by 60 widget gets x 810 and y 1079 + 1 - 60 - 48 = 972.
    // The + 1 is needed because QRect::bottom() is the last row inside the rectangle.
    return { screen.left() + (screen.width() - size.width()) / 2,
             std::max(screen.top(), screen.bottom() + 1 - size.height() - BOTTOM_GAP) };
}

QPoint _on_visible_screen(const QPoint &stored, const QSize &size, const QList<QRect> &screens)
{
    const QRect window(stored, size);
    if (screens.isEmpty())
        return stored;
    const QRect *best = &screens.front();
    // Below zero so that the first screen is taken even without overlap. Ties keep the earlier
    // screen, so a window off every screen goes to the primary.
    long long best_overlap = -1;
    for (const QRect &screen : screens) {
        if (screen.contains(window))
            return stored;
        const QRect overlap = screen.intersected(window);
        const long long area = overlap.isEmpty() ? 0 : 1LL * overlap.width() * overlap.height();
        if (area > best_overlap) {
            best_overlap = area;
            best = &screen;
        }
    }
    const QRect &screen = *best;
    // On a screen 1920 wide at 0, a 300 wide window stored at x 1800 moves to 1620. The inner max
    // keeps std::clamp's upper bound from falling below the lower one when the window is larger
    // than the screen.
    return { std::clamp(stored.x(), screen.left(), std::max(screen.left(), screen.right() + 1 - size.width())),
             std::clamp(stored.y(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height())) };
}

WindowPlacement::WindowPlacement(QQuickWindow *window)
    : QObject(window)
    , _window(window)
{
    _settle.setSingleShot(true);
    _settle.setInterval(SETTLE_MS);
    connect(&_settle, &QTimer::timeout, this, &WindowPlacement::_settled);
    const auto moved = [this] {
        if (_user_moved)
            _settle.start();
    };
    connect(window, &QWindow::xChanged, this, moved);
    connect(window, &QWindow::yChanged, this, moved);
}

void WindowPlacement::restore(const config::Settings &settings)
{
    const auto stored = _stored_position(settings);
    if (!_window)
        return;
    if (!stored) {
        // A window manager places a new window; where none handles the widget, it starts above the middle of the
        // primary screen's lower edge.
        QScreen *primary = QGuiApplication::primaryScreen();
        if (platform::widget_bypasses_window_manager() && primary)
            _window->setPosition(_first_position(primary->availableGeometry(), _window->size()));
        return;
    }
    QList<QRect> screens;
    if (QScreen *primary = QGuiApplication::primaryScreen())
        screens << primary->availableGeometry();
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen())
            screens << screen->availableGeometry();
    }
    _stored = _on_visible_screen(*stored, _window->size(), screens);
    _window->setPosition(_stored);
}

void WindowPlacement::drag_started()
{
    _user_moved = true;
}

void WindowPlacement::_settled()
{
    if (!_window || _window->position() == _stored)
        return;
    try {
        // A settings file the user broke by hand is left for the user to mend, never replaced by a position.
        const QPoint place = _window->position();
        if (config::update_settings([&](config::Settings &settings) {
                settings.window_x = place.x();
                settings.window_y = place.y();
            }))
            _stored = place;
    } catch (const config::ConfigError &) {
        // The place is kept for this run; the next drag tries again.
    }
}

QRect _in_device_pixels(const QRect &window, const QRect &screen, double pixel_ratio)
{
    // With a ratio of 1.5 and a screen at x 1920, a window at x 2020 is 100 from the origin and
    // lands at 1920 + 150 = 2070.
    const auto scaled = [pixel_ratio](int length) { return int(std::lround(length * pixel_ratio)); };
    return { screen.x() + scaled(window.x() - screen.x()), screen.y() + scaled(window.y() - screen.y()),
             scaled(window.width()), scaled(window.height()) };
}

} // namespace murmex::widget
