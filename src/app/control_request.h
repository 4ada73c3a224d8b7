#pragma once

#include <QString>
#include <optional>

// The command line's side of the control channel: `murmex --toggle` and its kin hand their request to this account's
// running widget, or start the widget when there is none to hand it to.
namespace murmex::app
{

inline const QString NOTHING_TO_STOP_NOTICE = QStringLiteral("Murmex is not dictating: there is nothing to stop.");
inline const QString NO_ANSWER_NOTICE = QStringLiteral("Murmex is running but did not answer.");
inline const QString FOREIGN_CHANNEL_NOTICE
    = QStringLiteral("Murmex: %1 belongs to another account; nothing was sent.");

// Sends the request ("toggle", "start", "stop" or "cancel") and returns the process's exit status, having printed
// any notice. nullopt for "toggle" and "start" when no widget runs: this process then holds the single-instance lock
// and goes on to be the widget, opening with the request.
std::optional<int> send_to_running_widget(const QString &request);

// Asks the running widget to come forward in its full form; false when none answered.
bool bring_running_widget_forward();

} // namespace murmex::app
