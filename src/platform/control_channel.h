#pragma once

#include <QByteArray>
#include <QString>

// The command channel from `murmex --toggle` and its kin to this account's running widget: one request line, one
// reply line, over a local socket in a folder only this account can open. The widget's end is ControlServer.
namespace murmex::platform
{

// Where this account's widget listens: in the account's runtime folder when the session has one, else in a folder
// of the account's own under the temporary folder.
QString control_socket_path();

enum class ControlOutcome {
    answered,
    // No widget listens at the path.
    nobody_listens,
    // What listens belongs to another account: nothing is sent to it.
    foreign,
    // The widget took the connection but gave no reply in time.
    no_answer,
};

struct ControlResult {
    ControlOutcome outcome = ControlOutcome::nobody_listens;
    QByteArray reply;
};

// Sends one request and waits for its reply, blocking; needs no event loop.
ControlResult send_control_request(const QString &path, const QByteArray &request, int timeout_ms);

} // namespace murmex::platform
