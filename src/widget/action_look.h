#pragma once

#include "widget/action_state.h"
#include "widget/theme_palette.h"

#include <QColor>
#include <QString>
#include <QVariantMap>

namespace murmex::widget
{

// What both action buttons show for the current action: icon, colours, optional gradient, border and glow.
struct ActionLook {
    QString kind; // busy, stop, cancel, copy or start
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

// The look of the role's palette entries.
ActionLook action_look_for(ActionRole role, const ThemePalette &palette);

} // namespace murmex::widget
