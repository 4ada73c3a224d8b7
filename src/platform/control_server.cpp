#include "platform/control_server.h"

#include "platform/control_socket.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QTimer>

namespace murmex::platform
{

namespace
{

// A request is one short word; a peer that sends more, or nothing for this long, is cut off.
constexpr qint64 REQUEST_LIMIT = 64;
constexpr int REQUEST_WAIT_MS = 3000;

} // namespace

ControlServer::ControlServer(Handler handler, QObject *parent)
    : QObject(parent)
    , _handler(std::move(handler))
{
    _server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = _server.nextPendingConnection())
            take_connection(socket);
    });
}

bool ControlServer::listen(const QString &path)
{
#if !defined(Q_OS_WIN)
    if (!make_private_folder(QFileInfo(path).absolutePath().toStdString()))
        return false;
#endif
    // A live widget's socket is left alone (the owner-only listen would take its place unasked); one nobody answers
    // on is a widget's that ended without closing it.
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(500))
        return false;
    QLocalServer::removeServer(path);
    return _server.listen(path);
}

void ControlServer::take_connection(QLocalSocket *socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!peer_is_this_account(socket->socketDescriptor())) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    QTimer::singleShot(REQUEST_WAIT_MS, socket, [socket] { socket->abort(); });
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > REQUEST_LIMIT)
                socket->abort();
            return;
        }
        const QByteArray request = socket->readLine(REQUEST_LIMIT).trimmed();
        socket->write(_handler(request) + '\n');
        socket->disconnectFromServer();
    });
}

} // namespace murmex::platform
