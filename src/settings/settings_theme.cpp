/*
 * Holds the colours of the dark and light themes and serves them to the QML pages through
 * SettingsTheme. The factory takes the theme from the engine's settings window and connects to its
 * signal, so a preview swaps the palette and every bound colour is read again. Palettes keep
 * colours as text, and entry turns them into QColor on each read.
 */
#include "settings/settings_theme.h"

#include "settings/settings_window.h"

#include <QQmlEngine>

namespace murmex::settings
{

namespace
{

QVariantMap palette_of(std::initializer_list<std::pair<const char *, const char *>> entries)
{
    QVariantMap palette;
    for (const auto &[name, value] : entries)
        palette.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    return palette;
}

} // namespace

// Built on the first call and kept until the program ends, so the reference stays valid. Both
// themes need the same set of names, because a missing one gives an invalid colour.
const QMap<QString, QVariantMap> &THEME_PALETTES()
{
    static const QMap<QString, QVariantMap> palettes = {
        { QStringLiteral("dark"),
          palette_of({ { "ACCENT", "#00B3FF" },
                       { "ACCENT_ALT", "#0066FF" },
                       { "BG", "#030712" },
                       { "SURFACE", "#0B101E" },
                       { "CARD", "#0F172A" },
                       { "CARD_SOFT", "#131C31" },
                       { "BORDER", "#1E293B" },
                       { "TEXT", "#F8FBFF" },
                       { "MUTED", "#94A3B8" },
                       { "MUTED_SOFT", "#7C8BA1" },
                       { "SUCCESS", "#22C55E" },
                       { "ON_ACCENT", "#F8FBFF" } }) },
        { QStringLiteral("light"),
          palette_of({ { "ACCENT", "#2157D6" },
                       { "ACCENT_ALT", "#1D4ED8" },
                       { "BG", "#EAF4FF" },
                       { "SURFACE", "#F8FCFF" },
                       { "CARD", "#E3EEFD" },
                       { "CARD_SOFT", "#D6E7FD" },
                       { "BORDER", "#A7C1EA" },
                       { "TEXT", "#102542" },
                       { "MUTED", "#3E5D88" },
                       { "MUTED_SOFT", "#45648F" },
                       { "SUCCESS", "#15803D" },
                       { "ON_ACCENT", "#FFFFFF" } }) },
    };
    return palettes;
}

SettingsTheme::SettingsTheme(const QString &theme, QObject *parent)
    : QObject(parent)
    , _palette(THEME_PALETTES().value(SettingsWindow::_apply_theme_constants(theme)))
    , _notice(THEME_PALETTES().value(QStringLiteral("dark")))
{
}

SettingsTheme *SettingsTheme::create(QQmlEngine *engine, QJSEngine *)
{
    // Only the engine's direct children are searched, so the window has to be parented to the
    // engine before a page first uses the theme. Without one the palette is dark and follows
    // nothing.
    const auto *window = engine->findChild<SettingsWindow *>(QString(), Qt::FindDirectChildrenOnly);
    auto *theme = new SettingsTheme(window ? window->preview_theme() : QStringLiteral("dark"));
    if (window) {
        // With the theme as context object the connection ends when either object is destroyed, so
        // the lambda never runs with a dangling pointer.
        connect(window, &SettingsWindow::shown_theme_changed, theme,
                [theme, window] { theme->show_theme(window->preview_theme()); });
    }
    return theme;
}

void SettingsTheme::show_theme(const QString &theme)
{
    const QVariantMap palette = THEME_PALETTES().value(SettingsWindow::_apply_theme_constants(theme));
    // An unchanged palette sends no signal, which spares all bound colours a new evaluation.
    if (palette == _palette)
        return;
    _palette = palette;
    emit palette_changed();
}

QColor SettingsTheme::entry(const QVariantMap &palette, const char *name)
{
    // An unknown name yields an empty string and so an invalid QColor, not an error.
    return QColor(palette.value(QString::fromLatin1(name)).toString());
}

} // namespace murmex::settings
