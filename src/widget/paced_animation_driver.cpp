/*
 * Steps animations from a timer of its own: starting arms the timer, its ticks each call
 * advance(), and stopping disarms it before the base driver stops, so no tick reaches a stopped
 * driver.
 */
#include "widget/paced_animation_driver.h"

#include <QTimerEvent>

namespace murmex::widget
{

PacedAnimationDriver::PacedAnimationDriver(int interval_ms, QObject *parent)
    : QAnimationDriver(parent)
    , _interval_ms(interval_ms)
{
}

void PacedAnimationDriver::start()
{
    QAnimationDriver::start();
    _timer.start(_interval_ms, Qt::PreciseTimer, this);
}

void PacedAnimationDriver::stop()
{
    _timer.stop();
    QAnimationDriver::stop();
}

void PacedAnimationDriver::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == _timer.timerId())
        advance();
    else
        QAnimationDriver::timerEvent(event);
}

} // namespace murmex::widget
