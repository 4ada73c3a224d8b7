#pragma once

#include <QByteArray>

class QQuickWindow;

namespace murmex::widget
{

class MurmexApp;

// What `murmex --toggle` and its kin ask of the running widget, carried out with the operations the global shortcut
// uses: a session they start types into the window that has the keyboard focus, with no target click.
// "toggle", "start", "stop" (delivers what was said), "cancel" (throws it away) and "show" (the widget comes forward
// in its full form). "retry <id>" (from the settings window's history) brings the widget forward and sends that
// dictation's kept recording again, as its Retry button does. The reply is "ok", "idle" when there was nothing to
// stop, "busy" when a dictation is under way, or "unknown".
QByteArray answer_remote_request(MurmexApp &app, QQuickWindow *window, const QByteArray &request);

} // namespace murmex::widget
