/*
 * Bundles the frame's colours into one value that QML can read by property name. Each property is
 * bound directly to the field of the same name, so a new field stays out of QML's sight until it
 * has a Q_PROPERTY line too.
 */
#pragma once

#include <QColor>
#include <QObject>
#include <QtQmlIntegration/qqmlintegration.h>

namespace murmex::widget
{

// The widget's frame in the current theme: the window and its shell, the title, the message chip, the divider and
// the two small round buttons.
struct ChromeLook {
    // The macro leaves the access private, so the fields need the public: below even in a struct.
    Q_GADGET
    QML_VALUE_TYPE(chrome_look)
    Q_PROPERTY(bool dark MEMBER dark)
    Q_PROPERTY(QColor window_color MEMBER window_color)
    Q_PROPERTY(QColor title_color MEMBER title_color)
    Q_PROPERTY(QColor aux_text_color MEMBER aux_text_color)
    Q_PROPERTY(QColor aux_fill MEMBER aux_fill)
    Q_PROPERTY(QColor aux_border MEMBER aux_border)
    Q_PROPERTY(QColor settings_icon_color MEMBER settings_icon_color)
    Q_PROPERTY(QColor close_icon_color MEMBER close_icon_color)
    Q_PROPERTY(QColor settings_fill MEMBER settings_fill)
    Q_PROPERTY(QColor settings_border MEMBER settings_border)
    Q_PROPERTY(QColor close_fill MEMBER close_fill)
    Q_PROPERTY(QColor close_border MEMBER close_border)
    Q_PROPERTY(QColor divider_color MEMBER divider_color)
    Q_PROPERTY(QColor shell_start MEMBER shell_start)
    Q_PROPERTY(QColor shell_end MEMBER shell_end)

public:
    bool dark = true;
    // A default-constructed QColor is invalid, so a look has no usable colours until they are
    // filled in.
    QColor window_color;
    QColor title_color;
    QColor aux_text_color;
    QColor aux_fill;
    QColor aux_border;
    QColor settings_icon_color;
    QColor close_icon_color;
    QColor settings_fill;
    QColor settings_border;
    QColor close_fill;
    QColor close_border;
    QColor divider_color;
    QColor shell_start;
    QColor shell_end;

    // Compares every field, and takes in a new one without a change here.
    bool operator==(const ChromeLook &) const = default;
};

} // namespace murmex::widget
