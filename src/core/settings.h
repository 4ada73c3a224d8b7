#pragma once

#include "core/config.h"
#include "core/typing_mode.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// The settings of config.json as typed values: one field per key with its default, range or choices. Reading a
// record never throws; a value that cannot be used keeps the field's default and is reported. Writing back changes
// only the keys whose value changed, so whatever the user wrote by hand stays byte for byte.
namespace murmex::config
{

enum class BatchModel { mini, small };
enum class Theme { dark, light };
enum class Mode { live, batch };
enum class Source { mic, system };
enum class DictationProfile { notes, chat, email, docs, code_notes };
enum class ReliabilityMode { latency, balanced, accuracy };
enum class HotkeyMode { toggle, hold };
enum class UploadFormat { opus, flac, wav };
enum class KeepAudio { never, one_day, seven_days };
// How the service's chat model rewrites a dictation before delivery; off leaves the text as processed.
enum class Polish { off, clean, email, message, notes, custom };
// Who turns Batch recordings into text: the vendor's service, or a self-hosted or other OpenAI-compatible server.
enum class SpeechService { mistral, custom };
// What happens to other applications' playback while the microphone records.
enum class DuckMedia { off, lower, mute };

// The stored names: "voxtral-mini-2507", "dark", "Live", "mic", "code_notes", "balanced", "hold", "7 days", "opus" and
// so on.
QString name_of(BatchModel value);
QString name_of(Theme value);
QString name_of(Mode value);
QString name_of(Source value);
QString name_of(DictationProfile value);
QString name_of(ReliabilityMode value);
QString name_of(HotkeyMode value);
QString name_of(UploadFormat value);
QString name_of(KeepAudio value);
QString name_of(Polish value);
QString name_of(SpeechService value);
QString name_of(DuckMedia value);

using Replacements = std::vector<std::pair<QString, QString>>;

// Settings that differ for one application: `app` names it (see app_rules.h); each field that is set overrides the
// setting of the same name for a dictation into that application.
struct AppRule {
    QString app;
    std::optional<DictationProfile> dictation_profile;
    std::optional<QString> language;
    std::optional<TypingMode> typing_mode;
    std::optional<Polish> polish;
    std::optional<bool> auto_enter;
    bool operator==(const AppRule &) const = default;
};

struct Settings {
    BatchModel model = BatchModel::mini;
    QString language;
    int sample_rate = 16000;
    int channels = 1;
    Theme theme = Theme::dark;
    int window_x = 100;
    int window_y = 100;
    bool always_on_top = true;
    int auto_type_delay = 3;
    QString hotkey = QStringLiteral("ctrl+shift+space");
    Mode mode = Mode::live;
    Source source = Source::mic;
    bool check_for_updates = true;
    QString ignored_update_version;
    DictationProfile dictation_profile = DictationProfile::notes;
    ReliabilityMode reliability_mode = ReliabilityMode::balanced;
    bool voice_commands_enabled = true;
    QString command_prefix = QStringLiteral("command");
    QStringList personal_dictionary;
    Replacements text_replacements;
    bool auto_fallback_enabled = true;
    bool silence_trim_enabled = true;
    int live_retry_limit = 2;
    QString runtime_channel = QStringLiteral("stable");
    bool send_reliability_events = false;
    QString device_id;
    bool auto_minimize = true;
    int minimize_timeout = 10;
    bool auto_install_updates = true;
    bool restart_after_update = true;
    // Written by the settings window; files from before these choices lack them, and that means the defaults.
    HotkeyMode hotkey_mode = HotkeyMode::toggle;
    TypingMode typing_mode = TypingMode::compatible;
    // The dictation history, written on choice too: whether texts are kept, how long the audio of a delivered
    // dictation is kept, and the disk space all kept audio may take (0 for no limit).
    bool history_keep_text = true;
    KeepAudio history_keep_audio = KeepAudio::never;
    int history_disk_cap_mb = 1024;
    Polish polish = Polish::off;
    // The instruction for Polish::custom.
    QString polish_prompt;
    // Press Enter once a dictation's whole text has arrived, e.g. to send a chat message.
    bool auto_enter = false;
    std::vector<AppRule> app_rules;
    // How a Batch recording travels to the speech service.
    UploadFormat upload_format = UploadFormat::opus;
    // The custom server's base address (such as "http://127.0.0.1:8080/v1") and the model name it expects; its
    // key is kept in the keychain, never here.
    SpeechService speech_service = SpeechService::mistral;
    QString custom_server_url;
    QString custom_server_model;
    // A short cue as a microphone recording starts and stops.
    bool sounds = true;
    DuckMedia duck_media = DuckMedia::lower;

    bool operator==(const Settings &) const = default;
};

// The mode a dictation runs in: Live needs the vendor's realtime service, so with a custom server it is Batch.
Mode dictation_mode(const Settings &settings);

// The ranges of the whole-number settings; a value outside is brought to the nearer end.
inline constexpr int MIN_AUTO_TYPE_DELAY = 1, MAX_AUTO_TYPE_DELAY = 10;
inline constexpr int MIN_LIVE_RETRY_LIMIT = 0, MAX_LIVE_RETRY_LIMIT = 10;
inline constexpr int MIN_MINIMIZE_TIMEOUT = 5, MAX_MINIMIZE_TIMEOUT = 120;
inline constexpr int MIN_HISTORY_DISK_CAP_MB = 0, MAX_HISTORY_DISK_CAP_MB = 1048576;

// One value of the file that was not taken as written: its key and why.
struct Ignored {
    QString key;
    QString why;
    bool operator==(const Ignored &) const = default;
};

// What reading config.json found wrong. A file that could not be parsed has no ignored values.
struct Report {
    bool unreadable = false;
    // Where parsing stopped, from 1; 0 when the file could not be opened or holds no object.
    int line = 0;
    int column = 0;
    QString reason;
    std::vector<Ignored> ignored;

    bool empty() const { return !unreadable && ignored.empty(); }
    // One sentence for the user, empty when nothing went wrong. `fallback` says what is in force instead of a
    // file that cannot be read, e.g. "using the defaults".
    QString notice(const QString &fallback = QStringLiteral("using the defaults")) const;
    bool operator==(const Report &) const = default;
};

struct Reading {
    Settings settings;
    std::vector<Ignored> ignored;
};
Reading read_settings(const Record &record);
Settings settings_from(const Record &record);

// The record of every key's default, in the file's order; the keys written only on choice are left out.
Record default_record();

// Writes into `record` each field where `after` differs from `before`.
void write_changes(const Settings &before, const Settings &after, Record &record);
// Writes into `record` each field whose value the record does not already hold in a usable form.
void write_all(const Settings &settings, Record &record);

// Removes the keys earlier versions wrote and nothing reads any more (`api_key`).
void erase_retired_keys(Record &record);

// One key read or written by the same rule that reads it from the file, for values that sit elsewhere (an app
// rule's overrides). Reading returns why the value was not used, empty when it was; an unknown key is refused.
QString read_setting(const char *key, const Record &value, Settings &into);
Record write_setting(const char *key, const Settings &from);

// One read of config.json as settings.
struct SettingsSnapshot {
    Settings settings;
    FileState state = FileState::missing;
    FileStamp stamp;
    Report report;
};
SettingsSnapshot read_settings_snapshot(const QString &path);
SettingsSnapshot read_settings_snapshot();

// Loads, changes and saves the keys that changed, unless config.json exists but cannot be parsed (see `update`).
bool update_settings(const std::function<void(Settings &)> &change);

// Device-id creation on held settings: `fresh` holds the settings that now carry the new id, none when the held
// id was used.
struct SettingsDeviceId {
    QString id;
    std::optional<Settings> fresh;
};
SettingsDeviceId ensure_device_id(const Settings &held);

} // namespace murmex::config
