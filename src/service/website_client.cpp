/*
 * Works out which web-service address to use and makes two blocking calls to it: fetching the
 * runtime configuration and posting a reliability event. Both normalise the base address first and
 * stop early when it comes out empty. They differ in how they fail: the configuration call throws,
 * while the event call turns trouble during the exchange into false.
 */
#include "service/website_client.h"
#include "core/outside_json.h"

#include "service/http_exchange.h"
#include "service/reliability.h"

#ifndef MURMEX_BUILTIN_WEBSITE_URL
#error "MURMEX_BUILTIN_WEBSITE_URL must name the built-in web-service address"
#endif

namespace murmex::service
{

// Filled during static initialisation, so later changes to the environment have no effect. Static
// initialisers in other source files must not rely on it, as they may run first.
const QString DEFAULT_WEBSITE_URL = _resolve_website_url();

// An empty MURMEX_WEBSITE_URL falls through to the next source, but an empty TARVEL_WEBSITE_URL is
// returned as it is and keeps the built-in address from being used.
QString _resolve_website_url()
{
    const QString primary = qEnvironmentVariable("MURMEX_WEBSITE_URL");
    if (!primary.isEmpty())
        return primary;
    // An empty TARVEL_WEBSITE_URL still counts as set.
    if (qEnvironmentVariableIsSet("TARVEL_WEBSITE_URL"))
        return qEnvironmentVariable("TARVEL_WEBSITE_URL");
    return QStringLiteral(MURMEX_BUILTIN_WEBSITE_URL);
}

QString _normalize_base_url(const QString &base_url)
{
    QString base = (base_url.isEmpty() ? DEFAULT_WEBSITE_URL : base_url).trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base.isEmpty() ? DEFAULT_WEBSITE_URL : base;
}

bool web_service_configured(const QString &base_url)
{
    return !_normalize_base_url(base_url).isEmpty();
}

RuntimeConfig get_runtime_config(const QString &channel, const QString &platform, const QString &device_id,
                                 const QString &base_url)
{
    if (!web_service_configured(base_url))
        throw WebsiteAPIError("No web service configured.");
    const QString channel_word = channel.trimmed().toLower();
    const QString platform_word = platform.trimmed().toLower();
    // Blank words take the defaults and case is folded, so " Stable " is sent as "stable"; the
    // device id is only trimmed.
    const QUrl url = _url_with_query(
        _normalize_base_url(base_url) + QStringLiteral("/api/runtime-config"),
        { { QStringLiteral("channel"), channel_word.isEmpty() ? QStringLiteral("stable") : channel_word },
          { QStringLiteral("platform"), platform_word.isEmpty() ? QStringLiteral("windows") : platform_word },
          { QStringLiteral("deviceId"), device_id.trimmed() } });

    const HttpResult result = _send_request("GET", url, RUNTIME_CONFIG_TIMEOUT, RUNTIME_CONFIG_DEADLINE);
    if (!result.transferred || result.status >= 400)
        throw WebsiteAPIError("Unable to load runtime configuration right now.");
    return _parse_runtime_config(result.body);
}

bool post_reliability_event(const Json &event, const QString &base_url)
{
    if (!web_service_configured(base_url))
        return false;
    // Building the event text and parsing the answer can both throw, and a lost event must not
    // disturb the caller.
    try {
        const QUrl url(_normalize_base_url(base_url) + QStringLiteral("/api/reliability-event"));
        const HttpResult result = _send_request("POST", url, RELIABILITY_TIMEOUT, RELIABILITY_DEADLINE,
                                                QByteArray::fromStdString(_event_json(event)), "application/json");
        if (!result.transferred || result.status >= 400 || result.body.isEmpty())
            return false;
        const Json answer
            = core::parse_outside_json<Json>(result.body.constData(), result.body.constData() + result.body.size());
        if (!answer.is_object())
            return false;
        return _flag_member(answer, "success", false);
    } catch (...) {
        return false;
    }
}

} // namespace murmex::service
