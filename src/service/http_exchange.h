#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QUrl>
#include <functional>
#include <utility>

// One blocking HTTP exchange on the calling worker thread, with its own network manager and event loop.
namespace murmex::service
{

struct HttpResult {
    // False when no complete answer arrived: no connection, time-out, broken transfer.
    bool transferred = false;
    int status = 0;
    QByteArray body;
};

// The service answers in small JSON documents; a longer answer is dropped rather than read on.
constexpr qint64 MAX_JSON_ANSWER = 1 << 20;

// Limits connecting and every wait for data to timeout_seconds, and the whole exchange to deadline_seconds, so
// a service that sends a byte now and then cannot hold the caller. The answer is collected up to
// MAX_JSON_ANSWER bytes; a longer one counts as not transferred. Redirects are followed and certificates
// checked as the network stack does by default.
HttpResult _send_request(const QByteArray &verb, const QUrl &url, double timeout_seconds, double deadline_seconds,
                         const QByteArray &body = {}, const QByteArray &content_type = {});

// Like _send_request, but hands the body to on_data as it arrives instead of collecting it; on_data may
// abort the reply. The reply's buffer is capped at buffer_size bytes so the body never piles up in memory.
HttpResult _stream_request(const QUrl &url, double timeout_seconds, double deadline_seconds, qint64 buffer_size,
                           const std::function<void(QNetworkReply &)> &on_data);

// An address with the pairs form-encoded into its query, in the given order (spaces as "+").
QUrl _url_with_query(const QString &address, const QList<std::pair<QString, QString>> &pairs);

int _status_of(const QNetworkReply &reply);

} // namespace murmex::service
