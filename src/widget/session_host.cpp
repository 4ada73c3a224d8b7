#include "widget/session_host.h"

#include <QRegularExpression>

namespace murmex::widget
{

bool _is_refused_key(const QString &error_text)
{
    // The Batch client says "API error [401]: ...", the Live handshake "... (HTTP 401)."
    static const QRegularExpression refused(QStringLiteral("API error \\[(401|403)\\]|\\(HTTP (401|403)\\)"));
    return refused.match(error_text).hasMatch();
}

} // namespace murmex::widget
