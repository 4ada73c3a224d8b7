#include "service/response_parsing.h"
#include "core/outside_json.h"

#include "core/config.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>

namespace murmex::service
{

namespace
{

Json parse_object(const QByteArray &body, const char *invalid_message, const char *unexpected_message)
{
    Json payload = core::parse_outside_json<Json>(body.constData(), body.constData() + body.size());
    if (payload.is_discarded())
        throw WebsiteAPIError(invalid_message);
    if (!payload.is_object())
        throw WebsiteAPIError(unexpected_message);
    return payload;
}

// The pointer refers into the object and holds only while that member stays in place. nullptr
// means absent; a JSON null is present and gives a real pointer.
const Json *member(const Json &object, const std::string &key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Marked noreturn so that _whole_member can end in this call without returning a value. The
// message names the member but not its content.
[[noreturn]] void conversion_failure(const std::string &key, const char *expected)
{
    throw ResponseConversionError("Member \"" + key + "\" is not " + expected + ".");
}

// A text member counts as a whole number only when it is ASCII digits: no sign, no other script's digits.
long long whole_from_digits(const std::string &key, const QString &text)
{
    // Surrounding spaces are allowed, so " 42 " gives 42, while "-5", "4.2" and text that is empty
    // after trimming are refused.
    const QString digits = text.trimmed();
    const bool only_digits = !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](QChar character) {
        return character >= QLatin1Char('0') && character <= QLatin1Char('9');
    });
    if (!only_digits)
        conversion_failure(key, "a whole number");
    // Digits alone do not guarantee a fit: anything above 9223372036854775807 clears ok.
    bool ok = false;
    const long long value = digits.toLongLong(&ok);
    if (!ok)
        conversion_failure(key, "a whole number in range");
    return value;
}

} // namespace

// Values are not converted to text: the number 12 throws, whereas 0 counts as empty and gives the
// fallback. The result is trimmed on either path.
QString _text_member(const Json &object, const std::string &key, const QString &fallback)
{
    const Json *value = member(object, key);
    // The fallback is chosen before trimming, so a text of spaces gives empty text.
    if (!value || !config::truthy(*value))
        return fallback.trimmed();
    if (!value->is_string())
        conversion_failure(key, "text");
    return QString::fromStdString(value->get_ref<const std::string &>()).trimmed();
}

long long _whole_member(const Json &object, const std::string &key, long long fallback)
{
    const Json *value = member(object, key);
    if (!value || !config::truthy(*value))
        return fallback;
    if (value->is_number_integer())
        return value->get<long long>();
    if (value->is_number_unsigned()) {
        const auto whole = value->get<unsigned long long>();
        if (whole > static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
            conversion_failure(key, "a whole number in range");
        return static_cast<long long>(whole);
    }
    // Fractions are cut toward zero, so 2.9 gives 2 and -2.9 gives -2. The limit of 9.2e18 lies
    // just below 2^63, about 9.223e18, because casting a double outside the range of long long is
    // undefined.
    if (value->is_number_float()) {
        const double number = std::trunc(value->get<double>());
        if (!std::isfinite(number) || std::abs(number) >= 9.2e18)
            conversion_failure(key, "a whole number in range");
        return static_cast<long long>(number);
    }
    if (value->is_string())
        return whole_from_digits(key, QString::fromStdString(value->get_ref<const std::string &>()));
    // Reached by values that are neither numbers nor text, such as true.
    conversion_failure(key, "a whole number");
}

// Unlike the other two readers, this one uses the fallback only for an absent member, so an
// explicit false survives where the default is true.
bool _flag_member(const Json &object, const std::string &key, bool fallback)
{
    const Json *value = member(object, key);
    return value ? config::truthy(*value) : fallback;
}

RuntimeConfig _parse_runtime_config(const QByteArray &body)
{
    Json payload = parse_object(body, "Runtime configuration response is invalid.",
                                "Runtime configuration payload is unexpected.");
    // Stays an empty object when "runtime" is absent or not an object, so each field read from it
    // below takes its default instead of failing.
    Json runtime = Json::object();
    // Moving leaves the member in payload without its content, which is harmless because later
    // reads of payload use other keys.
    if (const Json *nested = member(payload, "runtime"); nested && nested->is_object())
        runtime = std::move(payload["runtime"]);

    RuntimeConfig config;
    config.channel = _text_member(payload, "channel", QStringLiteral("stable")).toLower();
    config.platform = _text_member(payload, "platform", QStringLiteral("windows")).toLower();
    config.in_rollout = _flag_member(payload, "inRollout", true);
    config.rollout_percent = _whole_member(payload, "rolloutPercent", 100);
    // Flags are taken over whole, without checking the values inside; anything but an object
    // leaves the record's empty default.
    if (const Json *flags = member(payload, "featureFlags"); flags && flags->is_object())
        config.feature_flags = std::move(payload["featureFlags"]);
    config.live_retry_limit = _whole_member(runtime, "liveRetryLimit", 2);
    config.command_set_version = _text_member(runtime, "commandSetVersion", QStringLiteral("v1"));
    config.silence_trim_enabled = _flag_member(runtime, "silenceTrimEnabled", true);
    config.endpointing_mode = _text_member(runtime, "endpointingMode", QStringLiteral("adaptive")).toLower();
    return config;
}

UpdateInfo _parse_update_info(const QByteArray &body, const QString &current_version)
{
    const Json payload = parse_object(body, "Update check returned an invalid response.",
                                      "Update check returned an unexpected payload.");
    const QString latest = _text_member(payload, "latestVersion", QString());
    const QString url = _text_member(payload, "downloadUrl", QString());

    UpdateInfo info;
    if (const Json *available = member(payload, "updateAvailable"); available && available->is_boolean())
        info.update_available = available->get<bool>();
    else
        info.update_available = !latest.isEmpty() && !url.isEmpty() && is_newer_version(current_version, latest);
    info.latest_version = _text_member(payload, "latestVersion", current_version);
    info.download_url = url;
    info.notes = _text_member(payload, "notes", QString());
    info.mandatory = _flag_member(payload, "mandatory", false);
    info.published_at = _text_member(payload, "publishedAt", QString());
    info.asset_type = _text_member(payload, "assetType", QStringLiteral("exe")).toLower();
    info.sha256 = _text_member(payload, "sha256", QString()).toLower();
    info.installer_args = _text_member(payload, "installerArgs", QString());
    info.restart_required = _flag_member(payload, "restartRequired", true);
    // Not trimmed: the signature covers every byte.
    for (const auto &[name, field] :
         { std::pair { "manifest", &info.manifest }, std::pair { "manifestSignature", &info.manifest_signature } }) {
        if (const Json *text = member(payload, name); text && text->is_string())
            *field = QString::fromStdString(text->get<std::string>());
    }
    return info;
}

// Uses the first three dot-separated pieces and skips characters that are not digits; missing
// pieces count as 0. "v1.10" gives {1, 10, 0}, and text without digits gives {0, 0, 0}.
Version _parse_version(const QString &version)
{
    Version parsed { 0, 0, 0 };
    const QStringList pieces = version.trimmed().split(QLatin1Char('.'));
    for (qsizetype index = 0; index < 3 && index < pieces.size(); ++index) {
        unsigned long long number = 0;
        for (const QChar character : pieces[index]) {
            if (character < QLatin1Char('0') || character > QLatin1Char('9'))
                continue;
            const unsigned digit = character.unicode() - '0';
            // Absurdly long digit runs saturate instead of wrapping round to a small number.
            if (number > (std::numeric_limits<unsigned long long>::max() - digit) / 10) {
                number = std::numeric_limits<unsigned long long>::max();
                break;
            }
            number = number * 10 + digit;
        }
        parsed[index] = number;
    }
    return parsed;
}

// Arrays compare place by place as numbers, so 1.10.0 is newer than 1.9.5, which a text comparison
// would deny. "2.0" and "2.0.0" are equal, hence neither is newer.
bool is_newer_version(const QString &current_version, const QString &latest_version)
{
    return _parse_version(latest_version) > _parse_version(current_version);
}

} // namespace murmex::service
