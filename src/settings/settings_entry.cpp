#include "settings/settings_entry.h"

#include "history/history_store.h"
#include "settings/audio_diagnostic.h"
#include "settings/history_model.h"
#include "settings/settings_window.h"
#include "settings/update_panel.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QUrl>

namespace murmex::settings
{

void settings_entry(QQmlApplicationEngine &engine, bool at_speech_key)
{
    // The page is flat shapes, text and icons, all of which the software scene graph draws as OpenGL does, at
    // well under half the memory of a GL context and its driver.
    if (QQuickWindow::sceneGraphBackend() != QLatin1String("software"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // A child of the engine, where the page's Theme finds the theme the window opened in.
    auto *window = new SettingsWindow(&engine);
    if (at_speech_key)
        window->open_at_speech_key();
    auto *diagnostic = new AudioDiagnostic(window, window);
    auto *updates = new UpdatePanel(window, window);
    // The store is the engine's child made after the window, so that the model, the window's child, goes first.
    auto *store = new history::HistoryStore({}, &engine);
    auto *history = new HistoryModel(*store, window);
    engine.setInitialProperties(
        { { QStringLiteral("backend"), QVariant::fromValue(static_cast<QObject *>(window)) },
          { QStringLiteral("diagnostic"), QVariant::fromValue(static_cast<QObject *>(diagnostic)) },
          { QStringLiteral("updates"), QVariant::fromValue(static_cast<QObject *>(updates)) },
          { QStringLiteral("history"), QVariant::fromValue(static_cast<QObject *>(history)) } });
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Murmex/Settings/Main.qml")));
    if (!engine.rootObjects().isEmpty())
        updates->_check_updates(false);
}

} // namespace murmex::settings
