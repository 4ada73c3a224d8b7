#pragma once

#include <QColor>
#include <QString>
#include <map>
#include <memory>

namespace murmex::widget
{

// The widget's 24 named colours of one theme. Held immutable: the animation reads the current palette from its own
// schedule, so a theme change swaps the whole object and a reader sees either the old or the new colours.
struct ThemePalette {
    QColor ACCENT;
    QColor ACCENT_GLOW;
    QColor BG;
    QColor CARD;
    QColor CARD_SOFT;
    QColor CARD_ACTIVE;
    QColor BORDER;
    QColor TEXT;
    QColor MUTED;
    QColor MUTED_SOFT;
    QColor DANGER;
    QColor SUCCESS;
    QColor ACTIVE_DOT;
    QColor INACTIVE_DOT;
    QColor BAR_ACTIVE;
    QColor BAR_INACTIVE;
    QColor WIDGET_GRADIENT_END;
    QColor SETTINGS_ICON;
    QColor CLOSE_ICON;
    QColor AUX_BG;
    QColor AUX_BORDER;
    QColor MODE_BATCH_BG;
    QColor MODE_BATCH_BORDER;
    QColor MODE_BATCH_TEXT;

    bool operator==(const ThemePalette &) const = default;
};

// "dark" and "light".
const std::map<QString, ThemePalette> &THEMES();

// The palette every control of the widget process draws with; the dark one until the first replacement.
std::shared_ptr<const ThemePalette> current_palette();
void replace_current_palette(const ThemePalette &palette);

// The entry of the palette with that name ("ACCENT", "CARD_SOFT", ...); an invalid colour for an unknown name.
QColor colour_by_name(const ThemePalette &palette, const QString &name);

// colour at opacity percent / 100.
QColor at(const QColor &colour, int percent);

} // namespace murmex::widget
