#pragma once

#include "service/response_parsing.h"
#include "service/website_api_error.h"

#include <QString>

// Calls to the Murmex web service. Every call blocks: run it on a worker thread (see background.h), never on
// the UI thread.
namespace murmex::service
{

// Chosen once at start-up from MURMEX_WEBSITE_URL, TARVEL_WEBSITE_URL or the built-in address, which is empty
// unless the build names one.
extern const QString DEFAULT_WEBSITE_URL;
QString _resolve_website_url();
// The base a call uses: the given address trimmed and without trailing "/", or the default.
QString _normalize_base_url(const QString &base_url = {});
// False when there is no address to call: runtime configuration, update checks and event uploads are then off.
bool web_service_configured(const QString &base_url = {});

// Seconds allowed for connecting and for each wait for data.
constexpr double RUNTIME_CONFIG_TIMEOUT = 4.0;
constexpr double UPDATE_TIMEOUT = 5.0;
constexpr double DOWNLOAD_TIMEOUT = 15.0;
constexpr double RELIABILITY_TIMEOUT = 3.0;
// Seconds allowed for a whole exchange, however the service paces its bytes.
constexpr double RUNTIME_CONFIG_DEADLINE = 8.0;
constexpr double UPDATE_DEADLINE = 10.0;
constexpr double RELIABILITY_DEADLINE = 6.0;
// A package of many megabytes on a slow line still fits.
constexpr double DOWNLOAD_DEADLINE = 1800.0;

// Raises WebsiteAPIError, or ResponseConversionError for a member of the wrong JSON type.
RuntimeConfig get_runtime_config(const QString &channel = QStringLiteral("stable"),
                                 const QString &platform = QStringLiteral("windows"), const QString &device_id = {},
                                 const QString &base_url = {});

// Whether the service took the event; never raises.
bool post_reliability_event(const Json &event, const QString &base_url = {});

} // namespace murmex::service
