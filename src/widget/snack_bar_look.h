#pragma once

#include <QColor>
#include <QObject>
#include <QtQmlIntegration/qqmlintegration.h>

namespace murmex::widget
{

// The message strip's colours, taken from the palette when a message is shown.
struct SnackBarLook {
    Q_GADGET
    QML_VALUE_TYPE(snack_bar_look)
    Q_PROPERTY(QColor fill MEMBER fill)
    Q_PROPERTY(QColor text_color MEMBER text_color)

public:
    QColor fill;
    QColor text_color;

    bool operator==(const SnackBarLook &) const = default;
};

} // namespace murmex::widget
