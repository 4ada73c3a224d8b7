#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QThread>
#include <memory>
#include <utility>

// Stand-in for the Murmex web service on 127.0.0.1: scripted answers per path, a record of every request.
// It serves from its own thread, so blocking clients may be called from the test's thread.
namespace murmex::fakes
{

// How an answer reaches the client: whole at once; never (the connection is taken and then left silent, as
// behind a dead proxy or a captive portal); or dripped, the status and headers at once and then one byte of
// the body every drip_interval_ms, so no single wait is ever long.
enum class Delivery { whole, never, drip };

struct FakeAnswer {
    int status = 200;
    QByteArray body;
    QByteArray content_type = "application/json";
    QList<std::pair<QByteArray, QByteArray>> headers;
    // When not negative, the body is generated_bytes(0, generated_size), streamed without being held in memory.
    qint64 generated_size = -1;
    // False: no Content-Length is sent and the body ends when the connection closes, as some servers do.
    bool announce_length = true;
    Delivery delivery = Delivery::whole;
    int drip_interval_ms = 100;
};

struct ReceivedRequest {
    QByteArray method;
    QString path;
    // As sent, still encoded, so the order and encoding of the parameters can be checked.
    QByteArray raw_query;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

class FakeWebService
{
public:
    FakeWebService();
    ~FakeWebService();

    // Listens on 127.0.0.1, or another loopback address given (port 0 chooses a free one); false when the port
    // cannot be taken.
    bool start(quint16 port = 0, const QString &address = QStringLiteral("127.0.0.1"));
    quint16 port() const { return _port; }
    QString base_url() const;

    // The answer for a path; paths without one get the default answer (404 until set).
    void set_answer(const QString &path, const FakeAnswer &answer);
    void set_default_answer(const FakeAnswer &answer);
    QList<ReceivedRequest> received() const;

    // Deterministic package content: byte i is a function of i alone.
    static QByteArray generated_bytes(qint64 offset, qint64 size);
    // Lower-case hexadecimal SHA-256 of generated_bytes(0, size), computed piece by piece.
    static QByteArray generated_sha256(qint64 size);

private:
    class Server;
    friend class Server;

    FakeAnswer answer_for(const QString &path) const;
    void record(ReceivedRequest request);

    QThread _thread;
    std::unique_ptr<QObject> _anchor;
    Server *_server = nullptr;
    quint16 _port = 0;
    QString _address;
    mutable QMutex _lock;
    QMap<QString, FakeAnswer> _answers;
    FakeAnswer _default_answer;
    QList<ReceivedRequest> _received;
};

} // namespace murmex::fakes
