// The command channel's two ends on real local sockets: the widget's server on this thread's event loop, the
// command line's blocking client on a thread of its own.
#include "platform/control_channel.h"
#include "platform/control_server.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <future>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace murmex::platform;

namespace
{

// Sends the request from another thread while this one keeps serving.
ControlResult request(const QString &path, const QByteArray &line)
{
    auto sent = std::async(std::launch::async, [path, line] { return send_control_request(path, line, 3000); });
    while (sent.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QTest::qWait(10);
    return sent.get();
}

// What a widget that was killed leaves behind: a socket file nothing listens on.
bool leave_dead_socket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound;
}

} // namespace

class TestControlChannel : public QObject
{
    Q_OBJECT

private slots:
    // Given a widget's server, when a request comes, then the handler's reply goes back, the socket's folder and the
    // socket are this account's alone, and a second server at the same path is turned away while the first lives.
    void request_gets_the_handlers_reply()
    {
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath("murmex/control");
        QByteArrayList heard;
        ControlServer server([&](const QByteArray &line) {
            heard << line;
            return line == "stop" ? QByteArray("idle") : QByteArray("ok");
        });
        QVERIFY(server.listen(path));
        QCOMPARE(QFileInfo(QFileInfo(path).absolutePath()).permissions() & QFileDevice::Permissions(0x0077),
                 QFileDevice::Permissions());
        QCOMPARE(QFileInfo(path).permissions() & QFileDevice::Permissions(0x0077), QFileDevice::Permissions());

        const ControlResult started = request(path, "start");
        QCOMPARE(started.outcome, ControlOutcome::answered);
        QCOMPARE(started.reply, QByteArray("ok"));
        QCOMPARE(request(path, "stop").reply, QByteArray("idle"));
        QCOMPARE(heard, QByteArrayList({ "start", "stop" }));

        ControlServer second([](const QByteArray &) { return QByteArray("second"); });
        QVERIFY(!second.listen(path));
        QCOMPARE(request(path, "start").reply, QByteArray("ok"));
    }

    // Given no widget, or only the socket file a killed one left, when a request is sent, then nobody listens; a new
    // widget takes the dead socket's place.
    void dead_socket_is_replaced()
    {
        QTemporaryDir dir;
        const QString folder = QDir(dir.path()).filePath("murmex");
        const QString path = QDir(folder).filePath("control");
        QCOMPARE(request(path, "toggle").outcome, ControlOutcome::nobody_listens);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(leave_dead_socket(path));
        QCOMPARE(request(path, "toggle").outcome, ControlOutcome::nobody_listens);

        ControlServer server([](const QByteArray &) { return QByteArray("ok"); });
        QVERIFY(server.listen(path));
        QCOMPARE(request(path, "toggle").outcome, ControlOutcome::answered);
    }

    // Given the socket's folder held by another account, when the widget starts, then it does not listen there.
    void foreign_folder_is_refused()
    {
        if (::geteuid() != 0)
            QSKIP("handing a folder to another account needs root");
        const struct passwd *other = ::getpwnam("nobody");
        QVERIFY(other);
        QTemporaryDir dir;
        const QString folder = QDir(dir.path()).filePath("murmex");
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), other->pw_uid, other->pw_gid), 0);
        ControlServer server([](const QByteArray &) { return QByteArray("ok"); });
        QVERIFY(!server.listen(QDir(folder).filePath("control")));
    }
};

QTEST_GUILESS_MAIN(TestControlChannel)
#include "test_control_channel.moc"
