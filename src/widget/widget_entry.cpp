#include "widget/widget_entry.h"

#include "widget/murmex_app.h"
#include "widget/production_ports.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QUrl>
#include <memory>

namespace murmex::widget
{

void widget_entry(QQmlApplicationEngine &engine)
{
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    // The pill shape needs a see-through window outside the shell's corners.
    QQuickWindow::setDefaultAlphaBuffer(true);
#endif
    auto *app = new MurmexApp(&engine);
    engine.setInitialProperties({ { QStringLiteral("app"), QVariant::fromValue(static_cast<QObject *>(app)) } });
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Murmex/Widget/Main.qml")));
    const auto roots = engine.rootObjects();
    if (!roots.isEmpty())
        app->attach_page(qobject_cast<QQuickWindow *>(roots.first()));
    // Session: the dictation controller behind the buttons, then its warm-up and the configuration watch.
    app->set_session(std::make_unique<SessionController>(*app, production_session_ports()));
    app->session()->start_background_work();
}

} // namespace murmex::widget
