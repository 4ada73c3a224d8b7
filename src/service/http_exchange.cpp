/*
 * Carries out one HTTP exchange and blocks the caller until it ends. Both request functions create
 * a network manager, start a reply and pass it to run, which spins a local event loop until the
 * reply finishes or is aborted. The body is either collected or handed to a callback as it
 * arrives, and finish turns the reply into a result. The manager has to outlive run, which owns
 * and deletes the reply.
 */
#include "service/http_exchange.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>
#include <cmath>
#include <memory>

namespace murmex::service
{

namespace
{

QNetworkRequest request_for(const QUrl &url, double timeout_seconds)
{
    QNetworkRequest request(url);
    // The transfer timer restarts with every piece of data, so it limits each wait, not the exchange.
    request.setTransferTimeout(static_cast<int>(std::lround(timeout_seconds * 1000.0)));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    return request;
}

HttpResult finish(QNetworkReply &reply)
{
    HttpResult result;
    // A 404 counts as transferred although Qt reports an error for it; a 200 whose connection
    // broke does not, and neither does status 0.
    result.status = _status_of(reply);
    // An error status still counts as an answer; any other error means the answer never fully arrived.
    result.transferred = result.status != 0 && (result.status >= 400 || reply.error() == QNetworkReply::NoError);
    return result;
}

HttpResult run(QNetworkReply *started, double deadline_seconds, const std::function<void(QNetworkReply &)> &on_data)
{
    // Declared before the loop so that it is destroyed after it: the loop is the context of the
    // connections and cuts them while the reply still exists.
    std::unique_ptr<QNetworkReply> reply(started);
    QEventLoop loop;
    QByteArray collected;
    // Set when the exchange is given up: its deadline passed, or the answer grew past what a JSON answer is.
    bool dropped = false;
    const auto drop = [&dropped, &reply] {
        dropped = true;
        reply->abort();
    };
    const auto collect = [&] {
        if (!reply->isOpen())
            return;
        collected += reply->readAll();
        if (collected.size() > MAX_JSON_ANSWER)
            drop();
    };
    if (on_data)
        QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&reply, &on_data] { on_data(*reply); });
    else
        QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, collect);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, drop);
    deadline.start(static_cast<int>(std::lround(deadline_seconds * 1000.0)));
    // If the reply finished before the signal was connected, no finished signal would come to quit
    // the loop.
    if (!reply->isFinished())
        loop.exec();
    // Picks up data still unread when the loop ended. collect may drop the answer even here, which
    // is why the flag is tested again below.
    if (!dropped) {
        if (on_data && reply->bytesAvailable() > 0)
            on_data(*reply);
        else if (!on_data)
            collect();
    }
    HttpResult result = finish(*reply);
    if (dropped)
        result.transferred = false;
    if (!on_data && !dropped)
        result.body = collected;
    return result;
}

} // namespace

QUrl _url_with_query(const QString &address, const QList<std::pair<QString, QString>> &pairs)
{
    // A literal plus has already become %2B when %20 is replaced, so the two stay distinct: "a
    // b+c" becomes "a+b%2Bc".
    const auto encode = [](const QString &text) { return QUrl::toPercentEncoding(text).replace("%20", "+"); };
    QByteArray query;
    for (const auto &[key, value] : pairs) {
        if (!query.isEmpty())
            query += '&';
        query += encode(key) + '=' + encode(value);
    }
    QUrl url(address);
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

int _status_of(const QNetworkReply &reply)
{
    // Without an HTTP status the attribute is invalid and converts to 0, which finish takes as no
    // answer.
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

HttpResult _send_request(const QByteArray &verb, const QUrl &url, double timeout_seconds, double deadline_seconds,
                         const QByteArray &body, const QByteArray &content_type)
{
    // The loop must exist first: it gives a plain worker thread its event dispatcher.
    QEventLoop setup;
    QNetworkAccessManager manager;
    QNetworkRequest request = request_for(url, timeout_seconds);
    if (!content_type.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, content_type);
    QNetworkReply *reply = verb == "GET" ? manager.get(request) : manager.sendCustomRequest(request, verb, body);
    return run(reply, deadline_seconds, {});
}

HttpResult _stream_request(const QUrl &url, double timeout_seconds, double deadline_seconds, qint64 buffer_size,
                           const std::function<void(QNetworkReply &)> &on_data)
{
    QEventLoop setup;
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(request_for(url, timeout_seconds));
    // Qt stops reading from the network while this buffer is full, so on_data has to take data out
    // for the transfer to go on.
    reply->setReadBufferSize(buffer_size);
    return run(reply, deadline_seconds, on_data);
}

} // namespace murmex::service
