/*
 * Runs an HTTP server on a thread of its own and answers from a table the test fills in. A request
 * is recorded first, then its path is looked up, and the answer is sent whole, withheld, dripped
 * by a timer or generated while the socket drains. The answer table and the request record are
 * shared between threads and guarded by _lock. The server object is made and deleted on its thread
 * through _anchor, with calls that block the caller until they are done.
 */
#include "fakes/fake_web_service.h"

#include <QAbstractHttpServer>
#include <QCryptographicHash>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QMetaEnum>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace murmex::fakes
{

namespace
{

// The shift makes blocks of 4096 bytes differ: index 2 gives 262 & 255 = 6, index 4096 gives 0 + 1
// = 1, where the product alone would repeat after 256 bytes.
char generated_byte(qint64 index)
{
    return static_cast<char>((index * 131 + (index >> 12)) & 0xff);
}

// Writes generated_bytes to the socket as it drains, so a large body is never held whole. A child of the
// socket: when the peer goes away mid-transfer, it goes with it.
class GeneratedBodyPump : public QObject
{
public:
    GeneratedBodyPump(QTcpSocket *socket, qint64 size, bool close_when_done)
        : QObject(socket)
        , _socket(socket)
        , _size(size)
        , _close_when_done(close_when_done)
    {
        connect(socket, &QTcpSocket::bytesWritten, this, &GeneratedBodyPump::fill);
        fill();
    }

private:
    // Runs once from the constructor and again when the socket reports written bytes. Pieces are
    // added while under 262144 bytes wait, so a slow reader holds the generation back. A size of
    // 100000 goes out as 65536 and 34464 bytes; a size of 0 finishes at once.
    void fill()
    {
        constexpr qint64 piece = 65536;
        while (_sent < _size && _socket->bytesToWrite() < 4 * piece) {
            const QByteArray bytes = FakeWebService::generated_bytes(_sent, std::min(piece, _size - _sent));
            _socket->write(bytes);
            _sent += bytes.size();
        }
        if (_sent >= _size) {
            // Without a Content-Length, closing is what tells the client the body is over;
            // disconnectFromHost() still sends the bytes queued before it.
            if (_close_when_done)
                _socket->disconnectFromHost();
            deleteLater();
        }
    }

    QTcpSocket *_socket;
    qint64 _size;
    bool _close_when_done;
    qint64 _sent = 0;
};

// Writes the body one byte at a time on a timer. A child of the socket, so it ends when the peer leaves.
class DripPump : public QObject
{
public:
    DripPump(QTcpSocket *socket, QByteArray body, int interval_ms)
        : QObject(socket)
        , _socket(socket)
        , _body(std::move(body))
    {
        connect(&_timer, &QTimer::timeout, this, &DripPump::drip);
        _timer.start(interval_ms);
    }

private:
    void drip()
    {
        // The end is noticed one tick after the last byte: 3 bytes at 100 ms go out at 100, 200
        // and 300, and the pump is released at 400.
        if (_sent >= _body.size()) {
            deleteLater();
            return;
        }
        _socket->write(_body.mid(_sent, 1));
        ++_sent;
    }

    QTcpSocket *_socket;
    QByteArray _body;
    qsizetype _sent = 0;
    QTimer _timer;
};

QByteArray method_name(QHttpServerRequest::Method method)
{
    // The enum key is 'Get', the name on the wire 'GET'.
    return QByteArray(QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(static_cast<int>(method))).toUpper();
}

} // namespace

class FakeWebService::Server : public QAbstractHttpServer
{
public:
    explicit Server(FakeWebService &owner)
        : _owner(owner)
    {
    }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        const QString path = request.url().path();
        // Recorded before the answer goes out, so a test that has its reply finds the request in
        // received().
        _owner.record({ method_name(request.method()), path, request.url().query(QUrl::FullyEncoded).toLatin1(),
                        request.headers(), request.body() });
        const FakeAnswer answer = _owner.answer_for(path);
        // The socket stays open and unanswered until the client gives up or the service stops.
        if (answer.delivery == Delivery::never)
            return true;
        respond(answer, makeResponder(request, socket), socket);
        return true;
    }

    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override { }

private:
    static void respond(const FakeAnswer &answer, QHttpServerResponder responder, QTcpSocket *socket)
    {
        responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(answer.status));
        responder.writeHeader("Content-Type", answer.content_type);
        for (const auto &[name, value] : answer.headers)
            responder.writeHeader(name, value);
        if (answer.generated_size >= 0) {
            if (answer.announce_length)
                responder.writeHeader("Content-Length", QByteArray::number(answer.generated_size));
            else
                responder.writeHeader("Connection", "close");
            // The empty body closes the header block; from here the pump writes to the socket
            // directly.
            responder.writeBody(QByteArray());
            new GeneratedBodyPump(socket, answer.generated_size, !answer.announce_length);
            return;
        }
        responder.writeHeader("Content-Length", QByteArray::number(answer.body.size()));
        if (answer.delivery == Delivery::drip) {
            responder.writeBody(QByteArray());
            new DripPump(socket, answer.body, answer.drip_interval_ms);
            return;
        }
        responder.writeBody(answer.body);
    }

    FakeWebService &_owner;
};

FakeWebService::FakeWebService()
    : _anchor(std::make_unique<QObject>())
{
    _default_answer.status = 404;
    _default_answer.body = R"({"error": "not found"})";
    _thread.start();
    _anchor->moveToThread(&_thread);
}

FakeWebService::~FakeWebService()
{
    // The server belongs to the service thread and has to be deleted there, before its event loop
    // stops. As the call blocks, destroying the service from that same thread would deadlock. If
    // start() made no server, the delete acts on null and does nothing.
    QMetaObject::invokeMethod(
        _anchor.get(), [this] { delete _server; }, Qt::BlockingQueuedConnection);
    _thread.quit();
    _thread.wait();
}

bool FakeWebService::start(quint16 port, const QString &address)
{
    const QHostAddress host(address);
    // Only this machine is ever served.
    if (!host.isLoopback())
        return false;
    _address = address;
    // Blocking makes _port ready to read below; it is 0 when listening failed.
    QMetaObject::invokeMethod(
        _anchor.get(),
        [this, port, host] {
            _server = new Server(*this);
            _port = _server->listen(host, port);
        },
        Qt::BlockingQueuedConnection);
    return _port != 0;
}

QString FakeWebService::base_url() const
{
    return QStringLiteral("http://%1:%2").arg(_address).arg(_port);
}

void FakeWebService::set_answer(const QString &path, const FakeAnswer &answer)
{
    QMutexLocker locker(&_lock);
    _answers[path] = answer;
}

void FakeWebService::set_default_answer(const FakeAnswer &answer)
{
    QMutexLocker locker(&_lock);
    _default_answer = answer;
}

QList<ReceivedRequest> FakeWebService::received() const
{
    QMutexLocker locker(&_lock);
    return _received;
}

FakeAnswer FakeWebService::answer_for(const QString &path) const
{
    // Returns a copy, so the lock is free again before the answer is sent.
    QMutexLocker locker(&_lock);
    return _answers.value(path, _default_answer);
}

void FakeWebService::record(ReceivedRequest request)
{
    QMutexLocker locker(&_lock);
    _received.append(std::move(request));
}

QByteArray FakeWebService::generated_bytes(qint64 offset, qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 index = 0; index < size; ++index)
        bytes[index] = generated_byte(offset + index);
    return bytes;
}

QByteArray FakeWebService::generated_sha256(qint64 size)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    constexpr qint64 piece = 1 << 20;
    // Hashes in pieces of 1048576 bytes; 2500000 bytes take two full ones and one of 402848.
    for (qint64 offset = 0; offset < size; offset += piece)
        hash.addData(generated_bytes(offset, std::min(piece, size - offset)));
    return hash.result().toHex();
}

} // namespace murmex::fakes
