#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QtQmlIntegration/qqmlintegration.h>

namespace murmex::widget
{

// The level display's bars and the recording dot's core, which change only with the recording state, the frame of
// an active wave or the theme; the pulsing ring around the core has properties of its own.
struct WaveLook {
    Q_GADGET
    QML_VALUE_TYPE(wave_look)
    Q_PROPERTY(QList<int> bar_heights MEMBER bar_heights)
    Q_PROPERTY(QColor bar_color MEMBER bar_color)
    Q_PROPERTY(QColor core_color MEMBER core_color)

public:
    QList<int> bar_heights;
    QColor bar_color;
    QColor core_color;

    bool operator==(const WaveLook &) const = default;
};

} // namespace murmex::widget
