#include "widget/widget_entry.h"

#include "core/branding.h"
#include "platform/control_channel.h"
#include "platform/control_server.h"
#include "platform/desktop_conventions.h"
#include "platform/termination_signals.h"
#include "widget/icon_font.h"
#include "widget/murmex_app.h"
#include "widget/paced_animation_driver.h"
#include "widget/pill_images.h"
#include "widget/production_ports.h"
#include "widget/remote_control.h"

#include <QDateTime>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <memory>
#include <utility>

namespace murmex::widget
{

void widget_entry(QQmlApplicationEngine &engine, const QString &opening_request)
{
    // Started first: the icon font is registered while the controller is built and the window's types load.
    auto *icon_font = new IconFont(&engine);
    // The pill shape needs a see-through window outside the shell's corners.
    if (platform::see_through_windows())
        QQuickWindow::setDefaultAlphaBuffer(true);
    // The pill is a few flat shapes and two pictures: the software scene graph draws it without a GPU pipeline,
    // redraws only what changed, and costs a fraction of the memory and idle processor time of OpenGL.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    engine.addImageProvider(QStringLiteral("pill"), new PillImages);
    // The raster engine shares large fills (the shell's gradient, the round buttons) out over the global thread
    // pool. Its threads stay: ending them half a minute after each change of form would be all the work an idle
    // widget does for that minute.
    QThreadPool::globalInstance()->setExpiryTimeout(-1);
    // Thirty steps a second keep the 120 ms eases smooth at about half the frames of a 60 Hz screen.
    (new PacedAnimationDriver(33, &engine))->install();
    auto *app = new MurmexApp(&engine);
    engine.setInitialProperties(
        { { QStringLiteral("app"), QVariant::fromValue(static_cast<QObject *>(app)) },
          { QStringLiteral("icon_font"), QVariant::fromValue(static_cast<QObject *>(icon_font)) } });
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Murmex/Widget/Main.qml")));
    const auto roots = engine.rootObjects();
    auto *window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
    // The start-up benchmark's clock: the wall time of the first frame on screen, which already shows "Ready".
    if (window && qEnvironmentVariableIsSet("MURMEX_FIRST_FRAME_REPORT")) {
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [] {
                std::printf("first-frame-ms %lld\n", QDateTime::currentMSecsSinceEpoch());
                std::fflush(stdout);
            },
            Qt::ConnectionType(Qt::DirectConnection | Qt::SingleShotConnection));
    }
    if (window)
        app->attach_page(window);
    // Session: the dictation controller behind the buttons. Its warm-up (device probe, runtime settings, the key),
    // configuration watch and shortcut wait for the first frame, as does the window icon: they would otherwise hold
    // it back on a two-core machine. A window that is never drawn still gets them after a second.
    app->set_session(std::make_unique<SessionController>(*app, production_session_ports()));
    auto warm_up = [app, started = std::make_shared<bool>(false)] {
        if (std::exchange(*started, true))
            return;
        apply_window_icon();
        app->session()->start_background_work();
    };
    if (window)
        // Once: every later frame would otherwise post an event of its own to an idle widget.
        QObject::connect(window, &QQuickWindow::frameSwapped, app, warm_up,
                         Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    QTimer::singleShot(window ? 1000 : 0, app, warm_up);
    // Requests from `murmex --toggle` and its kin; without the channel the widget still works by clicks and shortcut.
    QPointer<QQuickWindow> page(window);
    auto *control = new platform::ControlServer(
        [app, page](const QByteArray &request) { return answer_remote_request(*app, page, request); }, app);
    if (!control->listen(platform::control_socket_path()))
        std::fprintf(stderr, "The command-line control channel could not be opened.\n");
    if (!opening_request.isEmpty())
        QTimer::singleShot(
            0, app, [app, page, request = opening_request.toLatin1()] { answer_remote_request(*app, page, request); });
    platform::on_termination_request([app] { app->_close_app(); }, [app] { app->_close_when_idle(); });
}

} // namespace murmex::widget
