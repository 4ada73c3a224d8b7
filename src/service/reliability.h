#pragma once

#include "service/response_parsing.h"

#include <QString>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <utility>

// Reliability events of dictation sessions: the event record, its error codes and the local log beside the
// settings file; the upload itself is post_reliability_event in website_client.
namespace murmex::service
{

// Hint found in the lower-cased message, and its code; the first hint in this order wins.
inline constexpr std::array<std::pair<const char *, const char *>, 5> ERROR_HINT_MAP { {
    { "busy", "audio_device_busy" },
    { "stream", "stream_drop" },
    { "timeout", "network_timeout" },
    { "typing", "typing_failed" },
    { "clipboard", "typing_failed" },
} };

// 32 lower-case hexadecimal digits of a random version-4 UUID.
QString new_session_id();
QString normalize_error_code(const QString &message);
Json build_event(const QString &session_id, const QString &mode, const QString &source, const QString &event_type,
                 std::optional<long long> latency_ms = std::nullopt, const QString &error_code = {},
                 const QString &detail = {});

// reliability_events.jsonl in the same folder rule as the settings file's data.
QString RELIABILITY_LOG_FILE();
// Past this size the log moves to RELIABILITY_LOG_FILE() + ".1", replacing the older one, and starts afresh.
inline constexpr qint64 RELIABILITY_LOG_LIMIT = 1024 * 1024;
// Appends one line; raises std::runtime_error when the file cannot be written.
void log_local_event(const Json &event);
void _append_event(const Json &event, const QString &path, qint64 size_limit = RELIABILITY_LOG_LIMIT);
// Returns at once and never throws; one long-lived worker appends the events in the order of the calls and, when
// asked, uploads them.
void log_event_async(const Json &event, bool send_remote = false) noexcept;
// At exit: writes the queued events, sends queued uploads while `bound` lasts and joins the worker.
void drain_reliability_events(std::chrono::milliseconds bound = std::chrono::milliseconds(2000)) noexcept;

// The event as one line of ASCII JSON with ", " and ": " separators (no line feed).
std::string _event_json(const Json &event);
// UTC time as 2025-03-01T09:15:42.120034+00:00, without the fraction when the microseconds are zero.
QString _event_timestamp(long long microseconds_since_epoch);

} // namespace murmex::service
