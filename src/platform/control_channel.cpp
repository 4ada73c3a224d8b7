/*
 * Finds the socket of this account's widget and carries one request line there and one reply line
 * back. The exchange blocks through connecting, checking the peer, writing and reading, and stops
 * at the first step that fails.
 */
#include "platform/control_channel.h"

#include "platform/control_socket.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>

namespace murmex::platform
{

QString control_socket_path()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("murmex-control-") + QString::fromStdString(account_id());
#else
    // An unset or relative value, or one naming no existing folder, leads to the temporary folder,
    // where the account id keeps names apart.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString folder = QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir()
        ? QDir(runtime).filePath(QStringLiteral("murmex"))
        : QDir(QDir::tempPath()).filePath(QStringLiteral("murmex-") + QString::fromStdString(account_id()));
    return QDir(folder).filePath(QStringLiteral("control"));
#endif
}

ControlResult send_control_request(const QString &path, const QByteArray &request, int timeout_ms)
{
    // One deadline covers all steps: of 1000 ms, a connection taking 300 leaves 700 for the rest.
    const QDeadlineTimer deadline(timeout_ms);
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return { ControlOutcome::nobody_listens, {} };
    // A socket planted by someone else must not learn what this account asks for, nor answer it.
    if (!peer_is_this_account(socket.socketDescriptor()))
        return { ControlOutcome::foreign, {} };
    socket.write(request + '\n');
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return { ControlOutcome::no_answer, {} };
    // A reply can arrive in pieces, so reading waits for its newline.
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return { ControlOutcome::no_answer, {} };
    }
    return { ControlOutcome::answered, socket.readLine().trimmed() };
}

} // namespace murmex::platform
