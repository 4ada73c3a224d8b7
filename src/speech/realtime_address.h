#pragma once

#include <QString>
#include <QUrl>

// Where the speech service's realtime interface is, and the user's words when it refuses the connection.
namespace murmex::speech
{

// The realtime address for the model under the speech service's base address; throws when that address is unusable.
QUrl realtime_url(const QString &model);
// The words for a connection the service refused with an HTTP status; "" when the socket error is another one.
QString handshake_failure(const QString &error_text);
// The HTTP status of a refused connection; 0 when the socket error is another one.
int handshake_status(const QString &error_text);

} // namespace murmex::speech
