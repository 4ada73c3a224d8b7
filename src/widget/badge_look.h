#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

namespace murmex::widget
{

// The mode badge beside the title: "LIVE" or "BATCH" in that mode's colours.
struct BadgeLook {
    Q_GADGET
    QML_VALUE_TYPE(badge_look)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(QColor fill MEMBER fill)
    Q_PROPERTY(QColor border MEMBER border)
    Q_PROPERTY(QColor text_color MEMBER text_color)

public:
    QString text;
    QColor fill;
    QColor border;
    QColor text_color;

    bool operator==(const BadgeLook &) const = default;
};

} // namespace murmex::widget
