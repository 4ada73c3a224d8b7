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

bool under_way(const SessionController &session)
{
    return session.is_recording() || session.waiting_click() || session.api_check_in_flight() || session.stopping();
}

QByteArray stop(SessionController &session)
{
    if (session.is_recording())
        session._stop_recording();
    else if (session.api_check_in_flight())
        // Let go before recording began, as with the shortcut held to talk: the session ends instead of starting.
        session._cancel_api_check();
    else if (session.waiting_click())
        session._cancel_target_selection();
    else if (!session.stopping())
        return IDLE;
    return OK;
}

QByteArray cancel(SessionController &session)
{
    if (session.api_check_in_flight()) {
        session._cancel_api_check();
    } else if (session.waiting_click()) {
        session._cancel_target_selection();
    } else if (session.stopping() && session.action_handler() == ActionHandler::cancel_batch_stop) {
        session.run_action_handler();
    } else if (session.stopping() && session._is_live_mode()) {
        // A Live stop only drains the last words into the target; they are on their way already.
    } else if (session.is_recording() || session.stopping()) {
        // Nothing recorded reaches the target: the recorder is dropped unwritten, the stream let go.
        session._stop_any_active_work();
        session._reset_to_ready();
    } else {
        return IDLE;
    }
    return OK;
}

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
        if (!under_way(*session))
            session->_on_shortcut(true);
        return OK;
    }
    if (request == "stop")
        return stop(*session);
    if (request == "cancel")
        return cancel(*session);
    return QByteArrayLiteral("unknown");
}

} // namespace murmex::widget
