#pragma once

#include "widget/action_state.h"
#include "widget/theme_palette.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

namespace murmex::widget
{

// What both action buttons show for the current action: icon, colours, optional gradient, border and glow.
struct ActionLook {
    Q_GADGET
    QML_VALUE_TYPE(action_look)
    Q_PROPERTY(QString kind MEMBER kind)
    Q_PROPERTY(QString icon MEMBER icon)
    Q_PROPERTY(QColor icon_color MEMBER icon_color)
    Q_PROPERTY(QColor fill MEMBER fill)
    Q_PROPERTY(bool has_gradient MEMBER has_gradient)
    Q_PROPERTY(QColor gradient_start MEMBER gradient_start)
    Q_PROPERTY(QColor gradient_end MEMBER gradient_end)
    Q_PROPERTY(QColor border MEMBER border)
    Q_PROPERTY(QColor glow MEMBER glow)

public:
    QString kind; // busy, stop, cancel, copy, retry or start
    QString icon; // Material Icons name
    QColor icon_color;
    QColor fill;
    bool has_gradient = false;
    QColor gradient_start;
    QColor gradient_end;
    QColor border;
    QColor glow;

    bool operator==(const ActionLook &) const = default;
};

// The look of the role's palette entries.
ActionLook action_look_for(ActionRole role, const ThemePalette &palette);

} // namespace murmex::widget
