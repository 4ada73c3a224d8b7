#pragma once

#include "core/settings.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <optional>

class QQuickWindow;

namespace murmex::widget
{

// Keeps the widget where the user put it: where a drag leaves the window is stored in window_x and window_y, and
// the next start opens there, brought back onto a screen when that place is no longer on one.
class WindowPlacement : public QObject
{
public:
    explicit WindowPlacement(QQuickWindow *window);

    // Before the first show. Without a stored place the window manager places the window as it always did.
    void restore(const config::Settings &settings);
    // The user began to drag the window; from now on each place it settles at is stored.
    void drag_started();

private:
    void _settled();

    QPointer<QQuickWindow> _window;
    QTimer _settle;
    bool _user_moved = false;
    QPoint _stored;
};

// The place stored in the record; none while it holds the built-in values, which every settings save writes.
std::optional<QPoint> _stored_position(const config::Settings &settings);
// Where a window of `size` stored at `stored` opens, given the screens' available areas (the primary first): the
// stored place when the whole window fits on one screen, else the nearest place on the screen it overlaps most.
QPoint _on_visible_screen(const QPoint &stored, const QSize &size, const QList<QRect> &screens);
// Where a widget without a stored place starts when no window manager places it.
QPoint _first_position(const QRect &screen, const QSize &size);
// A window rectangle in the screen's device pixels, where the global pointer listener reports presses, from Qt's
// scaled one: Qt keeps each screen's origin in device pixels and divides only the distances from it by the
// screen's pixel ratio.
QRect _in_device_pixels(const QRect &window, const QRect &screen, double pixel_ratio);

} // namespace murmex::widget
