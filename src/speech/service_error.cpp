/*
 * Turns the status and body of a failed request into a text for the user and a FailureKind for the
 * caller. The two public functions parse the body separately and share no state. _error_message()
 * asks failure_kind() first, because an over-long recording gets a fixed text; otherwise it falls
 * back from named members to the whole object, then the raw body, then the status.
 */
#include "speech/service_error.h"
#include "core/outside_json.h"

#include <QStringList>
#include <nlohmann/json.hpp>

namespace murmex::speech
{

using Json = nlohmann::ordered_json;

namespace
{

// Numbers and booleans count as content even when 0 or false, so an `error` of 0 is still
// reported.
bool is_empty_member(const Json &value)
{
    if (value.is_null())
        return true;
    if (value.is_string())
        return value.get<std::string>().empty();
    if (value.is_array() || value.is_object())
        return value.empty();
    return false;
}

QString text_of(const Json &value)
{
    // A string comes without its JSON quotes. Without the replace handler, dump() would throw on
    // invalid UTF-8 and hide the failure being reported.
    return value.is_string() ? QString::fromStdString(value.get<std::string>())
                             : QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// A validation answer's explanations: a text, or a list whose items each say what is wrong in `msg`.
QString detail_text(const Json &detail)
{
    if (detail.is_string())
        return text_of(detail);
    QStringList messages;
    if (detail.is_array())
        for (const Json &item : detail)
            if (item.is_object() && item.contains("msg") && item["msg"].is_string())
                messages << text_of(item["msg"]);
    // Two items with the `msg` texts "a" and "b" give "a; b"; a list without a usable `msg` is
    // shown as raw JSON.
    return messages.isEmpty() ? text_of(detail) : messages.join(QStringLiteral("; "));
}

QString member_text(const Json &value)
{
    if (value.is_object() && value.contains("detail") && !is_empty_member(value["detail"]))
        return detail_text(value["detail"]);
    return text_of(value);
}

Json parsed_object(const QByteArray &body)
{
    const Json parsed = core::parse_outside_json<Json>(body.constData(), body.constData() + body.size());
    // Null stands for unreadable input and for other JSON types alike, so callers need just one
    // is_object() test.
    return !parsed.is_discarded() && parsed.is_object() ? parsed : Json();
}

QString string_member(const Json &object, const char *name)
{
    return object.contains(name) && object[name].is_string() ? text_of(object[name]) : QString();
}

} // namespace

QString _error_message(int status, const QByteArray &body)
{
    const Json parsed = parsed_object(body);
    if (parsed.is_object()) {
        if (failure_kind(status, body) == FailureKind::recording_too_long)
            return RECORDING_TOO_LONG_MESSAGE;
        for (const char *member : { "message", "error" }) {
            if (parsed.contains(member) && !is_empty_member(parsed[member]))
                return member_text(parsed[member]);
        }
        return QString::fromStdString(parsed.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    if (!body.isEmpty())
        return QString::fromUtf8(body);
    return QStringLiteral("HTTP %1").arg(status);
}

FailureKind failure_kind(int status, const QByteArray &body)
{
    if (status == 415)
        return FailureKind::format_refused;
    const Json parsed = parsed_object(body);
    if (!parsed.is_object())
        return FailureKind::other;
    const QString type = string_member(parsed, "type");
    // Tested whatever the status is, unlike the model and format cases below.
    if (type == QLatin1String("invalid_request_prompt_too_long"))
        return FailureKind::recording_too_long;
    const QString message = string_member(parsed, "message");
    if (status == 400
        && (type == QLatin1String("invalid_model") || string_member(parsed, "code") == QLatin1String("unknown_model")
            || message.startsWith(QLatin1String("Invalid model"), Qt::CaseInsensitive)))
        return FailureKind::unknown_model;
    // Lower-cased because the words sought below are lower case; a `detail` that is a list counts
    // as empty here.
    const QString about = (message + u' ' + string_member(parsed, "detail")).toLower();
    if ((status == 400 || status == 422)
        && (about.contains(QLatin1String("audio format")) || about.contains(QLatin1String("codec"))
            || about.contains(QLatin1String("unsupported"))))
        return FailureKind::format_refused;
    return FailureKind::other;
}

} // namespace murmex::speech
