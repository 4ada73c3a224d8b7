/*
 * Carries out a remote request and names the outcome in the reply. `show` and `retry <id>` are
 * settled first, and then one check covers a missing session, so the branches after it use the
 * session pointer without testing it again.
 */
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

const QByteArray RETRY = QByteArrayLiteral("retry ");

void come_forward(MurmexApp &app, QQuickWindow *window)
{
    app._set_minimized(false);
    app._register_widget_interaction();
    if (window) {
        window->show();
        window->raise();
    }
}

} // namespace

QByteArray answer_remote_request(MurmexApp &app, QQuickWindow *window, const QByteArray &request)
{
    if (request == "show") {
        come_forward(app, window);
        return OK;
    }
    SessionController *session = app.session();
    if (request.startsWith(RETRY)) {
        bool ok = false;
        // The id is what follows the prefix: "retry 42" gives 42, while "retry x" and "retry 0"
        // are unknown and never reach the session.
        const qint64 id = request.mid(RETRY.size()).toLongLong(&ok);
        if (!ok || id <= 0)
            return QByteArrayLiteral("unknown");
        // The window comes forward only after the session has accepted the retry.
        if (!session || !session->retry_row(id))
            return QByteArrayLiteral("busy");
        come_forward(app, window);
        return OK;
    }
    if (!session)
        return request == "stop" || request == "cancel" ? IDLE : OK;
    if (request == "toggle") {
        session->_on_shortcut(true);
        return OK;
    }
    if (request == "start") {
        // Unlike toggle, a start during a running or stopping dictation changes nothing and still
        // answers ok.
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
