/*
 * Creates the settings objects, hands them to the QML page as context properties and loads it.
 */
#include "settings/settings_entry.h"

#include "settings/audio_diagnostic.h"
#include "settings/settings_window.h"
#include "settings/update_panel.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QUrl>

namespace murmex::settings
{

void settings_entry(QQmlApplicationEngine &engine)
{
    // The window belongs to the engine and the other two to the window, so all three go with the
    // engine.
    auto *window = new SettingsWindow(&engine);
    auto *diagnostic = new AudioDiagnostic(window, window);
    auto *updates = new UpdatePanel(window, window);
    engine.rootContext()->setContextProperty(QStringLiteral("backend"), window);
    engine.rootContext()->setContextProperty(QStringLiteral("diagnostic"), diagnostic);
    engine.rootContext()->setContextProperty(QStringLiteral("updates"), updates);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Murmex/Settings/Main.qml")));
    // A page that failed to load leaves no root object, and then no update check starts.
    if (!engine.rootObjects().isEmpty())
        updates->_check_updates(false);
}

} // namespace murmex::settings
