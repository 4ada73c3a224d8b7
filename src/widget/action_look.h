#pragma once

#include "widget/theme_palette.h"

#include <QColor>
#include <QString>
#include <QVariantMap>

namespace murmex::widget
{

// What both action buttons show for the current action: icon, colours, optional gradient, border and glow.
struct ActionLook {
    QString kind; // busy, stop, cancel, copy, start or custom
    QString icon; // Material Icons name
    QColor icon_color;
    QColor fill;
    bool has_gradient = false;
    QColor gradient_start;
    QColor gradient_end;
    QColor border;
    QColor glow;

    QVariantMap to_variant() const;
};

// The look chosen by the words of the label; the given colours count only for a label without a known word.
ActionLook action_look_for(const QString &label, const QColor &fill, const QColor &border, const QColor &text_color,
                           const ThemePalette &palette);

} // namespace murmex::widget
