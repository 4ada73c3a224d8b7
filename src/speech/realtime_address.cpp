/*
 * Builds the websocket address for live transcription from the speech API's base address, and
 * turns the error text of a failed handshake into an HTTP status and a message for the user.
 */
#include "speech/realtime_address.h"

#include "speech/transcriber.h"

#include <QRegularExpression>
#include <QUrlQuery>
#include <stdexcept>

namespace murmex::speech
{

QUrl realtime_url(const QString &model)
{
    QUrl url(speech_api_url() + QStringLiteral("/v1/audio/transcriptions/realtime"));
    if (url.scheme() == QLatin1String("https"))
        url.setScheme(QStringLiteral("wss"));
    else if (url.scheme() == QLatin1String("http"))
        url.setScheme(QStringLiteral("ws"));
    // Checked after the scheme is mapped: ws and wss bases pass as they are, while a base with no
    // scheme or another one, such as ftp, throws.
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != QLatin1String("wss") && url.scheme() != QLatin1String("ws")))
        throw std::runtime_error("Invalid speech service address: " + speech_api_url().toStdString());
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("model"), model);
    url.setQuery(query);
    return url;
}

int handshake_status(const QString &error_text)
{
    static const QRegularExpression status_pattern(QStringLiteral("status code: (\\d+)"));
    const QRegularExpressionMatch match = status_pattern.match(error_text);
    // "status code: 401" gives 401; text without that wording gives 0, which handshake_failure()
    // answers with an empty string.
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

QString handshake_failure(const QString &error_text)
{
    const int status = handshake_status(error_text);
    if (status == 0)
        return {};
    QString message = QStringLiteral("The speech service refused the live connection (HTTP %1).").arg(status);
    if (status == 401 || status == 403)
        message += QStringLiteral(" Check the speech API key.");
    return message;
}

} // namespace murmex::speech
