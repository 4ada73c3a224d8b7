#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QObject>
#include <functional>

// The widget's end of the command channel (control_channel.h). Only a process of this account is heard: the socket's
// folder and the socket itself are owner-only, and each connection's peer is checked again.
namespace murmex::platform
{

class ControlServer : public QObject
{
public:
    // Turns one request line into its reply line, on the UI thread.
    using Handler = std::function<QByteArray(const QByteArray &request)>;

    ControlServer(Handler handler, QObject *parent = nullptr);

    // Listens at the path, in place of any socket a widget that ended left there; false when the folder cannot be
    // made this account's own, another widget already listens there, or the socket cannot be opened.
    bool listen(const QString &path);

private:
    void take_connection(QLocalSocket *socket);

    Handler _handler;
    QLocalServer _server;
};

} // namespace murmex::platform
