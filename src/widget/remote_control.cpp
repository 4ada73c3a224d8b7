#include "widget/remote_control.h"

#include "widget/murmex_app.h"
#include "widget/session_controller.h"

#include <QQuickWindow>

namespace murmex::widget
{

namespace
{

const QByteArray OK = QByteArrayLiteral("ok");
const QByteArray IDLE = QByteArrayLiteral("idle");

} // namespace

QByteArray answer_remote_request(MurmexApp &app, QQuickWindow *window, const QByteArray &request)
{
    if (request == "show") {
        app._set_minimized(false);
        app._register_widget_interaction();
        if (window) {
            window->show();
            window->raise();
        }
        return OK;
    }
    SessionController *session = app.session();
    if (!session)
        return request == "stop" || request == "cancel" ? IDLE : OK;
    if (request == "toggle") {
        session->_on_shortcut(true);
        return OK;
    }
    if (request == "start") {
        if (!session->dictation_under_way() && !session->stopping())
            session->_on_shortcut(true);
        return OK;
    }
    if (request == "stop")
        return session->stop_dictation() ? OK : IDLE;
    if (request == "cancel")
        return session->cancel_dictation() ? OK : IDLE;
    return QByteArrayLiteral("unknown");
}

} // namespace murmex::widget
