#include "settings/settings_entry.h"

#include "history/history_store.h"
#include "platform/control_channel.h"
#include "settings/audio_diagnostic.h"
#include "settings/history_model.h"
#include "settings/settings_window.h"
#include "settings/update_panel.h"

#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QUrl>
#include <thread>

namespace murmex::settings
{

namespace
{

constexpr int RETRY_REQUEST_TIMEOUT_MS = 3000;

// Retry is the widget's to run: it chooses the target and types. The request waits for the widget's answer off
// the window's thread, and a widget that does not answer is named in the tab.
void ask_widget_to_retry(HistoryModel *history, qint64 id)
{
    std::thread([model = QPointer<HistoryModel>(history), id] {
        const platform::ControlResult result = platform::send_control_request(
            platform::control_socket_path(), "retry " + QByteArray::number(id), RETRY_REQUEST_TIMEOUT_MS);
        QString notice;
        if (result.outcome != platform::ControlOutcome::answered)
            notice = QStringLiteral("Murmex is not running: start it, then Retry again.");
        else if (result.reply == "busy")
            notice = QStringLiteral("Murmex is busy with a dictation: Retry once it is done.");
        if (!notice.isEmpty())
            QMetaObject::invokeMethod(
                model, [model, notice] { model->show_notice(notice); }, Qt::QueuedConnection);
    }).detach();
}

} // namespace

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
    QObject::connect(history, &HistoryModel::retry_requested, history,
                     [history](qint64 id, const QString &) { ask_widget_to_retry(history, id); });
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
