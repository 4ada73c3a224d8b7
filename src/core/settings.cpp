/*
 * Converts between the loosely typed config record and the Settings struct through one table of
 * rules, each tying a key to a field with a reader, a writer and a comparison. Reading starts from
 * default settings and lets each rule whose key is present fill its field or return a complaint.
 * Writing compares fields through the same rules and touches only the keys that need it. A
 * snapshot adds the file's state and stamp to such a reading, while an update reads, changes and
 * writes back within one callback. Adding a setting therefore means adding a field and a rule.
 */
#include "core/settings.h"
#include "core/app_rules.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace murmex::config
{

namespace
{

template<class E> struct Name {
    E value;
    const char *text;
};

// An initializer_list only points at its elements, and copying it does not copy them. The rules
// capture these lists by value, so the tables must live as long as the program.
template<class E> using Names = std::initializer_list<Name<E>>;

// Constant-initialised, so tables elsewhere may name the choices during start-up.

constexpr Names<BatchModel> MODELS
    = { { BatchModel::mini, "voxtral-mini-2507" }, { BatchModel::small, "voxtral-small-2507" } };
constexpr Names<Theme> THEMES = { { Theme::dark, "dark" }, { Theme::light, "light" } };
// These names are capitalised, and this is the spelling written. A file holding "live" still reads
// as Mode::live, because choices are matched without regard to case.
constexpr Names<Mode> MODES = { { Mode::live, "Live" }, { Mode::batch, "Batch" } };
constexpr Names<Source> SOURCES = { { Source::mic, "mic" }, { Source::system, "system" } };
constexpr Names<DictationProfile> PROFILES = { { DictationProfile::notes, "notes" },
                                               { DictationProfile::chat, "chat" },
                                               { DictationProfile::email, "email" },
                                               { DictationProfile::docs, "docs" },
                                               { DictationProfile::code_notes, "code_notes" } };
constexpr Names<ReliabilityMode> RELIABILITY_MODES = { { ReliabilityMode::latency, "latency" },
                                                       { ReliabilityMode::balanced, "balanced" },
                                                       { ReliabilityMode::accuracy, "accuracy" } };
constexpr Names<HotkeyMode> HOTKEY_MODES = { { HotkeyMode::toggle, "toggle" }, { HotkeyMode::hold, "hold" } };
constexpr Names<UploadFormat> UPLOAD_FORMATS
    = { { UploadFormat::opus, "opus" }, { UploadFormat::flac, "flac" }, { UploadFormat::wav, "wav" } };
constexpr Names<KeepAudio> KEEP_AUDIO
    = { { KeepAudio::never, "never" }, { KeepAudio::one_day, "1 day" }, { KeepAudio::seven_days, "7 days" } };
constexpr Names<Polish> POLISHES
    = { { Polish::off, "off" },         { Polish::clean, "clean" }, { Polish::email, "email" },
        { Polish::message, "message" }, { Polish::notes, "notes" }, { Polish::custom, "custom" } };
constexpr Names<SpeechService> SPEECH_SERVICES
    = { { SpeechService::mistral, "mistral" }, { SpeechService::custom, "custom" } };
constexpr Names<DuckMedia> DUCK_MEDIA
    = { { DuckMedia::off, "off" }, { DuckMedia::lower, "lower" }, { DuckMedia::mute, "mute" } };
constexpr Names<TypingMode> TYPING_MODES
    = { { TypingMode::compatible, "compatible" }, { TypingMode::fast, "fast" }, { TypingMode::paste, "paste" } };

// A value absent from the table gets the first entry's name, so a table must not be empty and its
// first entry doubles as the fallback.
template<class E> QString name_in(Names<E> names, E value)
{
    for (const Name<E> &name : names)
        if (name.value == value)
            return QString::fromLatin1(name.text);
    return QString::fromLatin1(names.begin()->text);
}

// Joins choices for a message: "opus", "flac" or "wav" for three names, "a" or "b" for two, the
// bare quoted name for one and nothing for none.
QString quoted_list(const QStringList &names)
{
    QStringList quoted;
    for (const QString &name : names)
        quoted << u'"' + name + u'"';
    if (quoted.size() < 2)
        return quoted.join(QString());
    const QString last = quoted.takeLast();
    return quoted.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

QString type_name(const Record &value)
{
    return QString::fromLatin1(value.type_name());
}

// A whole number from a number (its fraction cut) or from text holding one; false for anything else.
bool whole_number(const Record &value, long long &out)
{
    if (value.is_number_integer()) {
        out = value.get<long long>();
        return true;
    }
    if (value.is_number_unsigned() || value.is_number_float()) {
        const double number = value.get<double>();
        // Casting a double outside the range of long long is undefined, so infinities, NaN and
        // large values are refused first; 9e18 lies just under the limit of about 9.22e18.
        if (!std::isfinite(number) || std::abs(number) > 9e18)
            return false;
        // The cast cuts toward zero: 16000.9 gives 16000 and -2.7 gives -2.
        out = static_cast<long long>(number);
        return true;
    }
    if (value.is_string()) {
        bool ok = false;
        // The whole trimmed text must be an integer: " 42 " gives 42, while "4.5" and "42 ms"
        // fail. Unlike a JSON number, text gets no fraction cut.
        out = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
        return ok;
    }
    return false;
}

// Why a value was not used, empty when it was used as written.
using Reader = std::function<QString(const Record &, Settings &)>;

// The std::function members hide the field's type, which lets one vector hold rules for numbers,
// texts, lists and choices alike. `same` compares just this rule's field, and `in_defaults`
// decides whether default_record writes the key.
struct Rule {
    const char *key;
    bool in_defaults;
    Reader read;
    std::function<Record(const Settings &)> write;
    std::function<bool(const Settings &, const Settings &)> same;
};

// Binds typed read and write functions to one field through a member pointer. Callers spell out T
// because it cannot be deduced from a lambda passed as a std::function.
template<class T>
Rule make_rule(const char *key, T Settings::*field, std::function<QString(const Record &, T &)> read,
               std::function<Record(const T &)> write, bool in_defaults = true)
{
    return Rule {
        key,
        in_defaults,
        [field, read](const Record &value, Settings &into) { return read(value, into.*field); },
        [field, write](const Settings &from) { return write(from.*field); },
        [field](const Settings &a, const Settings &b) { return a.*field == b.*field; },
    };
}

// Handles out-of-range numbers in two ways. With `clamp`, an auto_type_delay of 25 becomes 10 and
// the message ends "10 is used"; without it, a sample_rate of 4000 is refused and the field stays
// as it was. Both bounds must fit in an int.
Rule whole_rule(const char *key, int Settings::*field, long long low, long long high, bool clamp,
                bool in_defaults = true)
{
    return make_rule<int>(
        key, field,
        [low, high, clamp](const Record &value, int &into) -> QString {
            long long number = 0;
            if (!whole_number(value, number))
                return QStringLiteral("not a whole number");
            const QString range = QStringLiteral("must be %1 to %2").arg(low).arg(high);
            // The range is tested on the long long, before narrowing, so a number too big for int
            // cannot wrap into the range.
            if (number >= low && number <= high) {
                into = int(number);
                return {};
            }
            if (!clamp)
                return range;
            // The field is set and a reason is still returned, so a non-empty result does not
            // prove that `into` is unchanged.
            into = int(std::clamp(number, low, high));
            return range + QStringLiteral("; %1 is used").arg(into);
        },
        [](const int &number) { return Record(number); }, in_defaults);
}

// Negative numbers are allowed here, and anything beyond a million either way is refused rather
// than clamped.
Rule number_rule(const char *key, int Settings::*field)
{
    return whole_rule(key, field, -1000000, 1000000, false);
}

// Texts are refused, even "true", and so is null; the field then keeps its earlier value.
Rule flag_rule(const char *key, bool Settings::*field, bool in_defaults = true)
{
    return make_rule<bool>(
        key, field,
        [](const Record &value, bool &into) -> QString {
            // Numbers count by truth value, as they always have; other types are not a yes or no.
            if (!value.is_boolean() && !value.is_number())
                return QStringLiteral("must be true or false");
            into = truthy(value);
            return {};
        },
        [](const bool &flag) { return Record(flag); }, in_defaults);
}

Rule text_rule(const char *key, QString Settings::*field, bool in_defaults = true)
{
    return make_rule<QString>(
        key, field,
        [](const Record &value, QString &into) -> QString {
            // The message names the JSON type found, so 5 gives "must be text, not number".
            if (!value.is_string())
                return QStringLiteral("must be text, not %1").arg(type_name(value));
            // Taken exactly as written: blanks around the text are kept, and an empty text is
            // accepted.
            into = QString::fromStdString(value.get<std::string>());
            return {};
        },
        [](const QString &text) { return Record(text.toStdString()); }, in_defaults);
}

// Names compare trimmed and without regard to case.
template<class E> Rule choice_rule(const char *key, E Settings::*field, Names<E> names, bool in_defaults = true)
{
    return make_rule<E>(
        key, field,
        [names](const Record &value, E &into) -> QString {
            // The list of allowed names goes into the same message whether the value is not a text
            // or is an unknown name.
            QStringList allowed;
            for (const Name<E> &name : names)
                allowed << QString::fromLatin1(name.text);
            const QString must = QStringLiteral("must be ") + quoted_list(allowed);
            if (!value.is_string())
                return must;
            // " LIVE " matches "Live" here; a name that matches nothing leaves the field
            // untouched.
            const QString wanted = QString::fromStdString(value.get<std::string>()).trimmed();
            for (const Name<E> &name : names) {
                if (wanted.compare(QLatin1String(name.text), Qt::CaseInsensitive) == 0) {
                    into = name.value;
                    return {};
                }
            }
            return must;
        },
        [names](const E &choice) { return Record(name_in(names, choice).toStdString()); }, in_defaults);
}

Rule list_rule(const char *key, QStringList Settings::*field)
{
    return make_rule<QStringList>(
        key, field,
        [](const Record &value, QStringList &into) -> QString {
            if (!value.is_array())
                return QStringLiteral("must be a list of texts");
            // Items are gathered aside and assigned only once all have passed, so ["a", 5] is
            // refused whole and does not leave the field half filled.
            QStringList items;
            for (const Record &item : value) {
                if (!item.is_string())
                    return QStringLiteral("must be a list of texts");
                items << QString::fromStdString(item.get<std::string>());
            }
            into = items;
            return {};
        },
        [](const QStringList &items) {
            Record list = Record::array();
            for (const QString &item : items)
                list.push_back(item.toStdString());
            return list;
        });
}

Rule pairs_rule(const char *key, Replacements Settings::*field)
{
    return make_rule<Replacements>(
        key, field,
        [](const Record &value, Replacements &into) -> QString {
            const QString must = QStringLiteral("must map texts to texts");
            if (!value.is_object())
                return must;
            // Built aside for the same reason as a list: one value that is not a text refuses the
            // whole map.
            Replacements pairs;
            for (const auto &[from, to] : value.items()) {
                if (!to.is_string())
                    return must;
                pairs.emplace_back(QString::fromStdString(from), QString::fromStdString(to.get<std::string>()));
            }
            into = pairs;
            return {};
        },
        [](const Replacements &pairs) {
            Record object = Record::object();
            // A repeated `from` overwrites the earlier one, so the pairs a to x and a to y are
            // stored as a to y alone.
            for (const auto &[from, to] : pairs)
                object[from.toStdString()] = to.toStdString();
            return object;
        });
}

// Built on the first call and shared afterwards. The order here is the order in which complaints
// are listed and defaults are written. Keys must be unique, since lookups by key stop at the first
// match. A trailing `false` marks a key left out of the default record.
const std::vector<Rule> &rules()
{
    static const std::vector<Rule> all = {
        choice_rule("model", &Settings::model, MODELS),
        text_rule("language", &Settings::language),
        whole_rule("sample_rate", &Settings::sample_rate, 8000, 192000, false),
        whole_rule("channels", &Settings::channels, 1, 8, false),
        choice_rule("theme", &Settings::theme, THEMES),
        number_rule("window_x", &Settings::window_x),
        number_rule("window_y", &Settings::window_y),
        flag_rule("always_on_top", &Settings::always_on_top),
        whole_rule("auto_type_delay", &Settings::auto_type_delay, MIN_AUTO_TYPE_DELAY, MAX_AUTO_TYPE_DELAY, true),
        text_rule("hotkey", &Settings::hotkey),
        choice_rule("mode", &Settings::mode, MODES),
        choice_rule("source", &Settings::source, SOURCES),
        flag_rule("check_for_updates", &Settings::check_for_updates),
        text_rule("ignored_update_version", &Settings::ignored_update_version),
        choice_rule("dictation_profile", &Settings::dictation_profile, PROFILES),
        choice_rule("reliability_mode", &Settings::reliability_mode, RELIABILITY_MODES),
        flag_rule("voice_commands_enabled", &Settings::voice_commands_enabled),
        text_rule("command_prefix", &Settings::command_prefix),
        list_rule("personal_dictionary", &Settings::personal_dictionary),
        pairs_rule("text_replacements", &Settings::text_replacements),
        flag_rule("auto_fallback_enabled", &Settings::auto_fallback_enabled),
        flag_rule("silence_trim_enabled", &Settings::silence_trim_enabled),
        whole_rule("live_retry_limit", &Settings::live_retry_limit, MIN_LIVE_RETRY_LIMIT, MAX_LIVE_RETRY_LIMIT, true),
        text_rule("runtime_channel", &Settings::runtime_channel),
        flag_rule("send_reliability_events", &Settings::send_reliability_events),
        text_rule("device_id", &Settings::device_id),
        flag_rule("auto_minimize", &Settings::auto_minimize),
        whole_rule("minimize_timeout", &Settings::minimize_timeout, MIN_MINIMIZE_TIMEOUT, MAX_MINIMIZE_TIMEOUT, true),
        flag_rule("auto_install_updates", &Settings::auto_install_updates),
        flag_rule("restart_after_update", &Settings::restart_after_update),
        choice_rule("hotkey_mode", &Settings::hotkey_mode, HOTKEY_MODES, false),
        choice_rule("typing_mode", &Settings::typing_mode, TYPING_MODES, false),
        flag_rule("history_keep_text", &Settings::history_keep_text, false),
        choice_rule("history_keep_audio", &Settings::history_keep_audio, KEEP_AUDIO, false),
        whole_rule("history_disk_cap_mb", &Settings::history_disk_cap_mb, MIN_HISTORY_DISK_CAP_MB,
                   MAX_HISTORY_DISK_CAP_MB, true, false),
        choice_rule("polish", &Settings::polish, POLISHES, false),
        text_rule("polish_prompt", &Settings::polish_prompt, false),
        make_rule<bool>(
            "auto_enter", &Settings::auto_enter,
            [](const Record &value, bool &into) -> QString {
                // Stricter than flag_rule: only a real true or false counts, so 1 is refused and
                // the field keeps its value.
                if (!value.is_boolean())
                    return QStringLiteral("must be true or false");
                into = value.get<bool>();
                return {};
            },
            [](const bool &flag) { return Record(flag); }, false),
        make_rule<std::vector<AppRule>>("app_rules", &Settings::app_rules, read_app_rules, write_app_rules, false),
        choice_rule("upload_format", &Settings::upload_format, UPLOAD_FORMATS, false),
        choice_rule("speech_service", &Settings::speech_service, SPEECH_SERVICES, false),
        text_rule("custom_server_url", &Settings::custom_server_url, false),
        text_rule("custom_server_model", &Settings::custom_server_model, false),
        flag_rule("sounds", &Settings::sounds, false),
        choice_rule("duck_media", &Settings::duck_media, DUCK_MEDIA, false),
    };
    return all;
}

// True when the record holds the key in a form that reads, without complaint, as `settings` has it.
bool holds(const Record &record, const Rule &rule, const Settings &settings)
{
    const auto it = record.find(rule.key);
    if (it == record.end())
        return false;
    // A scratch object takes the reading, so `settings` is only compared. An auto_type_delay of 25
    // reads as 10 but with a complaint, so it does not count as held even when the setting is 10.
    Settings read;
    return rule.read(*it, read).isEmpty() && rule.same(read, settings);
}

} // namespace

// This and the overloads below look in the same tables the choice rules use, so a name returned
// here is one that reads back as the same value.
QString name_of(BatchModel value)
{
    return name_in(MODELS, value);
}

QString name_of(DuckMedia value)
{
    return name_in(DUCK_MEDIA, value);
}

QString name_of(KeepAudio value)
{
    return name_in(KEEP_AUDIO, value);
}

QString name_of(Theme value)
{
    return name_in(THEMES, value);
}

QString name_of(Mode value)
{
    return name_in(MODES, value);
}

QString name_of(Source value)
{
    return name_in(SOURCES, value);
}

QString name_of(DictationProfile value)
{
    return name_in(PROFILES, value);
}

QString name_of(ReliabilityMode value)
{
    return name_in(RELIABILITY_MODES, value);
}

QString name_of(HotkeyMode value)
{
    return name_in(HOTKEY_MODES, value);
}

QString name_of(Polish value)
{
    return name_in(POLISHES, value);
}

QString name_of(UploadFormat value)
{
    return name_in(UPLOAD_FORMATS, value);
}

QString name_of(SpeechService value)
{
    return name_in(SPEECH_SERVICES, value);
}

Mode dictation_mode(const Settings &settings)
{
    // The stored mode is left alone, so choosing the vendor's service again brings Live back if it
    // was set.
    return settings.speech_service == SpeechService::custom ? Mode::batch : settings.mode;
}

QString Report::notice(const QString &fallback) const
{
    if (unreadable) {
        // Without a known line the position is left out, and the sentence runs straight on from
        // "could not be read" to the fallback.
        const QString where = line > 0 ? QStringLiteral(" (line %1, column %2)").arg(line).arg(column) : QString();
        return QStringLiteral("config.json could not be read%1; %2.").arg(where, fallback);
    }
    if (ignored.empty())
        return {};
    QStringList parts;
    // Gives parts such as "channels (must be 1 to 8)". Passing both texts in one arg() call fills
    // both markers in a single pass, so a percent marker inside a text is not replaced.
    for (const Ignored &item : ignored)
        parts << QStringLiteral("%1 (%2)").arg(item.key, item.why);
    return QStringLiteral("Ignored in config.json: ") + parts.join(QStringLiteral("; ")) + u'.';
}

Reading read_settings(const Record &record)
{
    Reading reading;
    // A record that is no object gives plain defaults and no complaint; callers that care must
    // check for it themselves.
    if (!record.is_object())
        return reading;
    for (const Rule &rule : rules()) {
        const auto it = record.find(rule.key);
        // A missing key silently keeps the default. Keys without a rule are not looked at, so they
        // are not reported either.
        if (it == record.end())
            continue;
        // A rule that refuses leaves the default; one that corrects (a clamp) sets the field and still says why.
        const QString why = rule.read(*it, reading.settings);
        if (!why.isEmpty())
            reading.ignored.push_back({ QString::fromLatin1(rule.key), why });
    }
    return reading;
}

// Drops the complaints, so refused values show up here only as defaults.
Settings settings_from(const Record &record)
{
    return read_settings(record).settings;
}

Record default_record()
{
    const Settings defaults;
    Record record = Record::object();
    // The defaults come from the struct's initialisers through each rule's writer, so changing one
    // there changes this record too.
    for (const Rule &rule : rules())
        if (rule.in_defaults)
            record[rule.key] = rule.write(defaults);
    return record;
}

// A refused value that nobody changed stays in the record: with a sample_rate of 4000, `before`
// and `after` both hold 16000, so the key is not rewritten.
void write_changes(const Settings &before, const Settings &after, Record &record)
{
    for (const Rule &rule : rules())
        if (!rule.same(before, after))
            record[rule.key] = rule.write(after);
}

// Unlike write_changes, this replaces refused and clamped values and adds missing keys, including
// those left out of the default record. A usable odd form stays: "3" as text already holds an
// auto_type_delay of 3.
void write_all(const Settings &settings, Record &record)
{
    for (const Rule &rule : rules())
        if (!holds(record, rule, settings))
            record[rule.key] = rule.write(settings);
}

void erase_retired_keys(Record &record)
{
    // Erasing a key that is absent does nothing, so this can be repeated.
    record.erase("api_key");
}

QString read_setting(const char *key, const Record &value, Settings &into)
{
    for (const Rule &rule : rules())
        if (QByteArrayView(rule.key) == QByteArrayView(key))
            return rule.read(value, into);
    return QStringLiteral("is not a setting");
}

Record write_setting(const char *key, const Settings &from)
{
    for (const Rule &rule : rules())
        if (QByteArrayView(rule.key) == QByteArrayView(key))
            return rule.write(from);
    // An unknown key gives a null Record, not an error.
    return {};
}

SettingsSnapshot read_settings_snapshot(const QString &path)
{
    Snapshot file = read_snapshot(path);
    SettingsSnapshot snapshot;
    snapshot.state = file.state;
    // Copied before the early return, so the stamp of an unreadable file reaches the caller as
    // well.
    snapshot.stamp = file.stamp;
    // For an unreadable file the settings stay at their defaults and only the failure's place and
    // reason are reported.
    if (file.state == FileState::unreadable) {
        snapshot.report.unreadable = true;
        snapshot.report.line = file.error_line;
        snapshot.report.column = file.error_column;
        snapshot.report.reason = file.error_reason;
        return snapshot;
    }
    Reading reading = read_settings(file.record);
    snapshot.settings = std::move(reading.settings);
    snapshot.report.ignored = std::move(reading.ignored);
    return snapshot;
}

SettingsSnapshot read_settings_snapshot()
{
    return read_settings_snapshot(CONFIG_FILE());
}

bool update_settings(const std::function<void(Settings &)> &change)
{
    return update([&](Record &record) {
        // The comparison starts from the record being updated, not from settings held in memory.
        // If `change` only turns the theme light, only "theme" is written and other values in the
        // record survive.
        const Settings before = settings_from(record);
        Settings after = before;
        change(after);
        write_changes(before, after, record);
    });
}

SettingsDeviceId ensure_device_id(const Settings &held)
{
    // An id of blanks alone counts as none. Otherwise the trimmed id is returned and `held` is
    // left as it is.
    if (const QString current = held.device_id.trimmed(); !current.isEmpty())
        return { current, std::nullopt };
    const DeviceId made = ensure_device_id(Record::object());
    // When the new id was stored, the settings come from the record returned with it; otherwise
    // the held ones are kept. The id is then set in both cases, so the caller can use it even if
    // it was not stored.
    Settings fresh = made.stored ? settings_from(made.fresh) : held;
    fresh.device_id = made.id;
    return { made.id, fresh };
}

} // namespace murmex::config
