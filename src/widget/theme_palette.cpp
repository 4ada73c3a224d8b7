/*
 * Builds the two themes from hex strings and keeps one palette current behind a shared pointer.
 * Readers load that pointer atomically and a replacement stores a new object, so a palette already
 * handed out keeps its colours until its last holder drops it. Single colours can be looked up by
 * name or thinned out by a percentage.
 */
#include "widget/theme_palette.h"

#include <atomic>

namespace murmex::widget
{

namespace
{

// Needs at least 24 strings, since the indexes are not checked. They fill ThemePalette by
// position: c[2] becomes BG, "#040914" in the dark theme. Moving a member there means moving its
// value in both themes.
ThemePalette make_palette(std::initializer_list<const char *> hex)
{
    const char *const *c = hex.begin();
    return ThemePalette { QColor(c[0]),  QColor(c[1]),  QColor(c[2]),  QColor(c[3]),  QColor(c[4]),  QColor(c[5]),
                          QColor(c[6]),  QColor(c[7]),  QColor(c[8]),  QColor(c[9]),  QColor(c[10]), QColor(c[11]),
                          QColor(c[12]), QColor(c[13]), QColor(c[14]), QColor(c[15]), QColor(c[16]), QColor(c[17]),
                          QColor(c[18]), QColor(c[19]), QColor(c[20]), QColor(c[21]), QColor(c[22]), QColor(c[23]) };
}

std::shared_ptr<const ThemePalette> &palette_slot()
{
    // A local static is built on first use, so this does not depend on the order in which source
    // files initialise their globals.
    static std::shared_ptr<const ThemePalette> slot = std::make_shared<const ThemePalette>(THEMES().at("dark"));
    return slot;
}

} // namespace

const std::map<QString, ThemePalette> &THEMES()
{
    // Order of the ThemePalette members.
    static const std::map<QString, ThemePalette> themes {
        { QStringLiteral("dark"),
          make_palette({ "#2563EB", "#22D3EE", "#040914", "#060D1F", "#0F172A", "#131C31", "#274F85", "#F8FBFF",
                         "#89A2C7", "#5D7598", "#FF453A", "#32D74B", "#67E8F9", "#60A5FA", "#22D3EE", "#5D7598",
                         "#0B1A32", "#60A5FA", "#93A8C6", "#B45309", "#FB923C", "#1D4ED8", "#60A5FA", "#93C5FD" }) },
        { QStringLiteral("light"),
          make_palette({ "#2563EB", "#0891B2", "#EAF4FF", "#F8FCFF", "#E7F0FD", "#DDEBFD", "#9AB8E8", "#0B1A32",
                         "#3B5B88", "#5E7DAA", "#DC2626", "#16A34A", "#0EA5E9", "#3B82F6", "#0284C7", "#5E7DAA",
                         "#DDEBFD", "#2563EB", "#3B5B88", "#F59E0B", "#D97706", "#BFDBFE", "#93C5FD", "#1E3A8A" }) },
    };
    return themes;
}

std::shared_ptr<const ThemePalette> current_palette()
{
    return std::atomic_load(&palette_slot());
}

void replace_current_palette(const ThemePalette &palette)
{
    // The copy is complete before the pointer is swapped, and later changes to the caller's
    // palette do not reach it.
    std::atomic_store(&palette_slot(), std::make_shared<const ThemePalette>(palette));
}

QColor colour_by_name(const ThemePalette &palette, const QString &name)
{
    // Holds pointers to members, not colours, so one table serves whichever palette is passed in.
    // A new member is found by name only once it has a row here.
    static const std::map<QString, QColor ThemePalette::*> members {
        { QStringLiteral("ACCENT"), &ThemePalette::ACCENT },
        { QStringLiteral("ACCENT_GLOW"), &ThemePalette::ACCENT_GLOW },
        { QStringLiteral("BG"), &ThemePalette::BG },
        { QStringLiteral("CARD"), &ThemePalette::CARD },
        { QStringLiteral("CARD_SOFT"), &ThemePalette::CARD_SOFT },
        { QStringLiteral("CARD_ACTIVE"), &ThemePalette::CARD_ACTIVE },
        { QStringLiteral("BORDER"), &ThemePalette::BORDER },
        { QStringLiteral("TEXT"), &ThemePalette::TEXT },
        { QStringLiteral("MUTED"), &ThemePalette::MUTED },
        { QStringLiteral("MUTED_SOFT"), &ThemePalette::MUTED_SOFT },
        { QStringLiteral("DANGER"), &ThemePalette::DANGER },
        { QStringLiteral("SUCCESS"), &ThemePalette::SUCCESS },
        { QStringLiteral("ACTIVE_DOT"), &ThemePalette::ACTIVE_DOT },
        { QStringLiteral("INACTIVE_DOT"), &ThemePalette::INACTIVE_DOT },
        { QStringLiteral("BAR_ACTIVE"), &ThemePalette::BAR_ACTIVE },
        { QStringLiteral("BAR_INACTIVE"), &ThemePalette::BAR_INACTIVE },
        { QStringLiteral("WIDGET_GRADIENT_END"), &ThemePalette::WIDGET_GRADIENT_END },
        { QStringLiteral("SETTINGS_ICON"), &ThemePalette::SETTINGS_ICON },
        { QStringLiteral("CLOSE_ICON"), &ThemePalette::CLOSE_ICON },
        { QStringLiteral("AUX_BG"), &ThemePalette::AUX_BG },
        { QStringLiteral("AUX_BORDER"), &ThemePalette::AUX_BORDER },
        { QStringLiteral("MODE_BATCH_BG"), &ThemePalette::MODE_BATCH_BG },
        { QStringLiteral("MODE_BATCH_BORDER"), &ThemePalette::MODE_BATCH_BORDER },
        { QStringLiteral("MODE_BATCH_TEXT"), &ThemePalette::MODE_BATCH_TEXT },
    };
    // The match is exact, case included: "accent" gives the invalid colour.
    const auto it = members.find(name);
    return it == members.end() ? QColor() : palette.*(it->second);
}

QColor at(const QColor &colour, int percent)
{
    QColor result = colour;
    // Scales the alpha the colour already has: 0.5 at 40 percent becomes 0.2. A percent from 0 to
    // 100 keeps the result within the range setAlphaF takes.
    result.setAlphaF(colour.alphaF() * percent / 100.0);
    return result;
}

} // namespace murmex::widget
