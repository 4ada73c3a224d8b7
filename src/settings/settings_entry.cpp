#include "settings/settings_entry.h"

#include "settings/audio_diagnostic.h"
#include "settings/settings_theme.h"
#include "settings/settings_window.h"
#include "settings/update_panel.h"

#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QUrl>

namespace murmex::settings
{

void settings_entry(QQmlApplicationEngine &engine)
{
    auto *window = new SettingsWindow(&engine);
    auto *diagnostic = new AudioDiagnostic(window, window);
    auto *updates = new UpdatePanel(window, window);
    // The components draw in the theme the window opened in.
    if (auto *theme = engine.singletonInstance<SettingsTheme *>(qmlTypeId("Murmex.Settings", 1, 0, "Theme")))
        theme->show(window->theme_in_force());
    engine.setInitialProperties(
        { { QStringLiteral("backend"), QVariant::fromValue(static_cast<QObject *>(window)) },
          { QStringLiteral("diagnostic"), QVariant::fromValue(static_cast<QObject *>(diagnostic)) },
          { QStringLiteral("updates"), QVariant::fromValue(static_cast<QObject *>(updates)) } });
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Murmex/Settings/Main.qml")));
    if (!engine.rootObjects().isEmpty())
        updates->_check_updates(false);
}

} // namespace murmex::settings
