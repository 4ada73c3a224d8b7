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

const Json *member(const Json &object, const std::string &key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

[[noreturn]] void conversion_failure(const std::string &key, const char *expected)
{
    throw ResponseConversionError("Member \"" + key + "\" is not " + expected + ".");
}

// A text member counts as a whole number only when it is ASCII digits: no sign, no other script's digits.
long long whole_from_digits(const std::string &key, const QString &text)
{
    const QString digits = text.trimmed();
    const bool only_digits = !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](QChar character) {
        return character >= QLatin1Char('0') && character <= QLatin1Char('9');
    });
    if (!only_digits)
        conversion_failure(key, "a whole number");
    bool ok = false;
    const long long value = digits.toLongLong(&ok);
    if (!ok)
        conversion_failure(key, "a whole number in range");
    return value;
}

} // namespace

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
    if (value->is_number_float()) {
        const double number = std::trunc(value->get<double>());
        if (!std::isfinite(number) || std::abs(number) >= 9.2e18)
            conversion_failure(key, "a whole number in range");
        return static_cast<long long>(number);
    }
    if (value->is_string())
        return whole_from_digits(key, QString::fromStdString(value->get_ref<const std::string &>()));
    conversion_failure(key, "a whole number");
}

bool _flag_member(const Json &object, const std::string &key, bool fallback)
{
    const Json *value = member(object, key);
    return value ? config::truthy(*value) : fallback;
}

RuntimeConfig _parse_runtime_config(const QByteArray &body)
{
    Json payload = parse_object(body, "Runtime configuration response is invalid.",
                                "Runtime configuration payload is unexpected.");
    Json runtime = Json::object();
    if (const Json *nested = member(payload, "runtime"); nested && nested->is_object())
        runtime = std::move(payload["runtime"]);

    RuntimeConfig config;
    config.channel = _text_member(payload, "channel", QStringLiteral("stable")).toLower();
    config.platform = _text_member(payload, "platform", QStringLiteral("windows")).toLower();
    config.in_rollout = _flag_member(payload, "inRollout", true);
    config.rollout_percent = _whole_member(payload, "rolloutPercent", 100);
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

namespace
{

bool is_digit(QChar character)
{
    return character >= QLatin1Char('0') && character <= QLatin1Char('9');
}

// Pre-release tags in natural order: runs of digits compare as numbers, other runs as text regardless of case,
// and a tag that begins another sorts first ("rc9" < "rc10", "beta" < "beta.2" < "rc.1").
int compare_tags(QStringView a, QStringView b)
{
    const auto run_at = [](QStringView text, qsizetype from) {
        qsizetype end = from;
        while (end < text.size() && is_digit(text[end]) == is_digit(text[from]))
            ++end;
        return text.sliced(from, end - from);
    };
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        QStringView run_a = run_at(a, i), run_b = run_at(b, j);
        i += run_a.size();
        j += run_b.size();
        const bool digits = is_digit(run_a[0]);
        if (digits != is_digit(run_b[0]))
            return digits ? -1 : 1;
        int order = 0;
        if (digits) {
            while (run_a.size() > 1 && run_a[0] == QLatin1Char('0'))
                run_a = run_a.sliced(1);
            while (run_b.size() > 1 && run_b[0] == QLatin1Char('0'))
                run_b = run_b.sliced(1);
            order = run_a.size() != run_b.size() ? (run_a.size() < run_b.size() ? -1 : 1) : run_a.compare(run_b);
        } else {
            order = run_a.compare(run_b, Qt::CaseInsensitive);
        }
        if (order != 0)
            return order;
    }
    return int(i < a.size()) - int(j < b.size());
}

} // namespace

Version _parse_version(const QString &version)
{
    Version parsed;
    // Build metadata ("+build.5") says nothing of the order.
    const QString text = version.trimmed().section(QLatin1Char('+'), 0, 0);
    const QStringList pieces = text.split(QLatin1Char('.'));
    for (qsizetype index = 0; index < 3 && index < pieces.size(); ++index) {
        const QString &piece = pieces[index];
        qsizetype at = 0;
        // A leading "v" is dropped, and so is anything else before the digits.
        while (at < piece.size() && !is_digit(piece[at]))
            ++at;
        const bool has_digits = at < piece.size();
        unsigned long long number = 0;
        for (; at < piece.size() && is_digit(piece[at]); ++at) {
            const unsigned digit = piece[at].unicode() - '0';
            // Absurdly long digit runs saturate instead of wrapping round to a small number.
            number = number > (std::numeric_limits<unsigned long long>::max() - digit) / 10
                ? std::numeric_limits<unsigned long long>::max()
                : number * 10 + digit;
        }
        parsed.numbers[index] = number;
        // Whatever follows a piece's digits makes the version a pre-release: "3rc1" is 3 with the tag "rc1".
        if (has_digits && at < piece.size()) {
            QString tag = (QStringList { piece.mid(at) } + pieces.mid(index + 1)).join(QLatin1Char('.'));
            while (!tag.isEmpty() && !tag[0].isLetterOrNumber())
                tag.remove(0, 1);
            parsed.pre_release = tag;
            break;
        }
    }
    return parsed;
}

bool is_newer_version(const QString &current_version, const QString &latest_version)
{
    const Version latest = _parse_version(latest_version), current = _parse_version(current_version);
    if (latest.numbers != current.numbers)
        return latest.numbers > current.numbers;
    // A release comes after each of its pre-releases.
    if (latest.pre_release.isEmpty() || current.pre_release.isEmpty())
        return latest.pre_release.isEmpty() && !current.pre_release.isEmpty();
    return compare_tags(latest.pre_release, current.pre_release) > 0;
}

} // namespace murmex::service
