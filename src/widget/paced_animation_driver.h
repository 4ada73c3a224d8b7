#pragma once

#include <QAnimationDriver>
#include <QBasicTimer>

namespace murmex::widget
{

// Steps the widget's animations at a fixed, modest rate instead of the screen's refresh rate. The widget's
// animations are short eases of a dot, a ring and five thin bars; half the steps look the same and halve the frames
// an always-on window draws. Runs only while an animation does.
class PacedAnimationDriver : public QAnimationDriver
{
public:
    explicit PacedAnimationDriver(int interval_ms, QObject *parent = nullptr);

protected:
    void start() override;
    void stop() override;
    void timerEvent(QTimerEvent *event) override;

private:
    QBasicTimer _timer;
    int _interval_ms;
};

} // namespace murmex::widget
