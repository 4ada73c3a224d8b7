#include "settings/settings_window.h"

#include "core/app_info.h"
#include "core/branding.h"
#include "core/speech_key_store.h"
#include "core/typing_mode.h"
#include "platform/autostart.h"
#include "platform/desktop_conventions.h"
#include "platform/display_session.h"
#include "platform/global_shortcut.h"
#include "platform/process_launch.h"
#include "settings/audio_diagnostic.h"
#include "settings/ui_post.h"
#include "speech/transcriber.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QPointer>
#include <QUrl>
#include <algorithm>
#include <map>
#include <thread>

namespace murmex::settings
{

namespace
{

struct Tab {
    const char *id;
    const char *label;
    const char *icon;
};

// Material Icons ligatures; the Debian font ships only the Regular style.
constexpr Tab TABS[] = {
    { "general", "General", "palette" }, { "audio", "Audio", "mic" },          { "text", "Text", "auto_awesome" },
    { "system", "System", "memory" },    { "about", "About", "info_outline" },
};

QVariantMap palette_of(std::initializer_list<std::pair<const char *, const char *>> entries)
{
    QVariantMap palette;
    for (const auto &[name, value] : entries)
        palette.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    return palette;
}

QString trimmed_text(const config::Record &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>()).trimmed();
    if (value.is_null())
        return QString();
    return QString::fromStdString(value.dump()).trimmed();
}

bool is_live(const QString &mode)
{
    const QString value = mode.isEmpty() ? QStringLiteral("Batch") : mode;
    return value.trimmed().toLower() == QLatin1String("live");
}

QString capitalized(const QString &text)
{
    return text.isEmpty() ? text : text.left(1).toUpper() + text.mid(1).toLower();
}

const QString SUCCESS = QStringLiteral("SUCCESS");
const QString MUTED = QStringLiteral("MUTED");

} // namespace

const QMap<QString, QVariantMap> &THEME_PALETTES()
{
    static const QMap<QString, QVariantMap> palettes = {
        { QStringLiteral("dark"),
          palette_of({ { "ACCENT", "#00B3FF" },
                       { "ACCENT_ALT", "#0066FF" },
                       { "BG", "#030712" },
                       { "SURFACE", "#0B101E" },
                       { "CARD", "#0F172A" },
                       { "CARD_SOFT", "#131C31" },
                       { "BORDER", "#1E293B" },
                       { "TEXT", "#F8FBFF" },
                       { "MUTED", "#94A3B8" },
                       { "MUTED_SOFT", "#64748B" },
                       { "SUCCESS", "#22C55E" } }) },
        { QStringLiteral("light"),
          palette_of({ { "ACCENT", "#2563EB" },
                       { "ACCENT_ALT", "#1D4ED8" },
                       { "BG", "#EAF4FF" },
                       { "SURFACE", "#F8FCFF" },
                       { "CARD", "#E3EEFD" },
                       { "CARD_SOFT", "#D6E7FD" },
                       { "BORDER", "#A7C1EA" },
                       { "TEXT", "#102542" },
                       { "MUTED", "#3E5D88" },
                       { "MUTED_SOFT", "#5F7EA9" },
                       { "SUCCESS", "#15803D" } }) },
    };
    return palettes;
}

SettingsWindow::SettingsWindow(QObject *parent)
    : QObject(parent)
{
    const config::Snapshot snapshot = config::read_snapshot();
    const config::Record &record = snapshot.record;
    if (const auto logo = load_logo_base64())
        _logo = QStringLiteral("data:image/png;base64,") + *logo;
    _device_id = config::ensure_device_id(record).id;

    QString theme = config::text_of(record, "theme").trimmed().toLower();
    if (theme.isEmpty())
        theme = QStringLiteral("dark");
    _theme_in_force = _apply_theme_constants(theme);
    _initial_theme = _preview_theme = _theme_in_force;
    _colors = THEME_PALETTES().value(_theme_in_force);
    _status_text = QStringLiteral("Ready to save");
    _status_color = color(MUTED);
    // The window shows the defaults over a file it could not read; the user learns that saving replaces that file.
    if (snapshot.state == config::FileState::unreadable) {
        _status_text = QStringLiteral("config.json could not be read; saving will replace it with these settings");
        _status_color = WARNING;
    }

    _dark_theme = _theme_in_force == QLatin1String("dark");
    on_delay_change(double(std::clamp(config::whole_number_of(record, "auto_type_delay", 3), 1LL, 10LL)));
    _typing_mode = config::typing_mode_label(config::typing_mode_of(record));
    on_timeout_change(double(std::clamp(config::whole_number_of(record, "minimize_timeout", 10), 5LL, 120LL)));
    on_auto_minimize_toggle(config::flag_of(record, "auto_minimize", true));
    _live_retry_limit_text = QString::number(config::whole_number_of(record, "live_retry_limit", 2));
    _mode = config::text_of(record, "mode");
    _source = capitalized(config::text_of(record, "source"));
    _command_prefix_text = config::text_of(record, "command_prefix").trimmed();
    if (_command_prefix_text.isEmpty())
        _command_prefix_text = QStringLiteral("command");
    _model_label = _dropdown_value(MODEL_OPTIONS, config::text_of(record, "model"), QStringLiteral("Core"));
    _personal_dictionary_text = _list_to_multiline(record.value("personal_dictionary", config::Record()));
    _text_replacements_text = _dict_to_multiline(record.value("text_replacements", config::Record()));
    _voice_commands_enabled = config::flag_of(record, "voice_commands_enabled", true);
    _auto_fallback_enabled = config::flag_of(record, "auto_fallback_enabled", true);
    _silence_trim_enabled = config::flag_of(record, "silence_trim_enabled", true);
    _always_on_top = config::flag_of(record, "always_on_top", true);
    _start_at_login = platform::start_at_login_enabled();
    _hotkey_text = config::text_of(record, "hotkey", QStringLiteral("ctrl+shift+space")).trimmed();
    _hotkey_hold = config::text_of(record, "hotkey_mode").trimmed().toLower() == QLatin1String("hold");
    _check_for_updates = config::flag_of(record, "check_for_updates", true);
    _auto_install_updates = config::flag_of(record, "auto_install_updates", true);
    _restart_after_update = config::flag_of(record, "restart_after_update", true);
    _send_reliability_events = config::flag_of(record, "send_reliability_events", false);

    _activate_tab(QStringLiteral("general"));
    _sync_model_by_mode();
    _refresh_key_state();
}

QString SettingsWindow::_hotkey_text_of(int key, int modifiers)
{
    static const std::map<int, QString> NAMED = {
        { Qt::Key_Space, QStringLiteral("space") },
        { Qt::Key_Return, QStringLiteral("enter") },
        { Qt::Key_Enter, QStringLiteral("enter") },
        { Qt::Key_Tab, QStringLiteral("tab") },
        { Qt::Key_Backspace, QStringLiteral("backspace") },
        { Qt::Key_Delete, QStringLiteral("delete") },
        { Qt::Key_Insert, QStringLiteral("insert") },
        { Qt::Key_Home, QStringLiteral("home") },
        { Qt::Key_End, QStringLiteral("end") },
        { Qt::Key_PageUp, QStringLiteral("pageup") },
        { Qt::Key_PageDown, QStringLiteral("pagedown") },
        { Qt::Key_Up, QStringLiteral("up") },
        { Qt::Key_Down, QStringLiteral("down") },
        { Qt::Key_Left, QStringLiteral("left") },
        { Qt::Key_Right, QStringLiteral("right") },
    };
    QString name;
    if (const auto it = NAMED.find(key); it != NAMED.end())
        name = it->second;
    else if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        name = QStringLiteral("f%1").arg(key - Qt::Key_F1 + 1);
    else if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        name = QChar(key).toLower();
    if (name.isEmpty())
        return {};
    // A shortcut of a plain letter or digit would swallow that key everywhere.
    const int used = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier);
    const bool plain_character = name.size() == 1 || name == QLatin1String("space") || name == QLatin1String("enter")
        || name == QLatin1String("tab") || name == QLatin1String("backspace");
    if (plain_character && !(used & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return {};
    QString text;
    if (used & Qt::ControlModifier)
        text += QStringLiteral("ctrl+");
    if (used & Qt::AltModifier)
        text += QStringLiteral("alt+");
    if (used & Qt::ShiftModifier)
        text += QStringLiteral("shift+");
    if (used & Qt::MetaModifier)
        text += QStringLiteral("super+");
    return text + name;
}

bool SettingsWindow::record_hotkey(int key, int modifiers)
{
    const QString text = _hotkey_text_of(key, modifiers);
    if (text.isEmpty())
        return false;
    _hotkey_text = text;
    emit changed();
    return true;
}

QString SettingsWindow::hotkey_label() const
{
    if (_hotkey_text.isEmpty())
        return QStringLiteral("None");
    const auto combination = platform::parse_key_combination(_hotkey_text.toStdString());
    return combination ? QString::fromStdString(platform::key_combination_label(*combination)) : _hotkey_text;
}

QString SettingsWindow::_list_to_multiline(const config::Record &items)
{
    if (!items.is_array())
        return QString();
    QStringList lines;
    for (const auto &item : items) {
        const QString text = trimmed_text(item);
        if (!text.isEmpty())
            lines << text;
    }
    return lines.join(QLatin1Char('\n'));
}

QString SettingsWindow::_dict_to_multiline(const config::Record &pairs)
{
    if (!pairs.is_object())
        return QString();
    QStringList lines;
    for (const auto &[key, value] : pairs.items()) {
        const QString left = QString::fromStdString(key).trimmed();
        const QString right = trimmed_text(value);
        if (!left.isEmpty() && !right.isEmpty())
            lines << left + QStringLiteral(" => ") + right;
    }
    return lines.join(QLatin1Char('\n'));
}

config::Record SettingsWindow::_parse_multiline_list(const QString &text)
{
    config::Record items = config::Record::array();
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString item = line.trimmed();
        if (!item.isEmpty())
            items.push_back(item.toStdString());
    }
    return items;
}

config::Record SettingsWindow::_parse_replacements(const QString &text)
{
    config::Record pairs = config::Record::object();
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        qsizetype at = line.indexOf(QStringLiteral("=>"));
        qsizetype width = 2;
        if (at < 0) {
            at = line.indexOf(QLatin1Char(':'));
            width = 1;
        }
        if (at < 0)
            continue;
        const QString key = line.left(at).trimmed();
        const QString value = line.mid(at + width).trimmed();
        if (!key.isEmpty() && !value.isEmpty())
            pairs[key.toStdString()] = value.toStdString();
    }
    return pairs;
}

QString SettingsWindow::_dropdown_value(const Options &pairs, const QString &stored_name, const QString &default_label)
{
    for (const auto &[label, name] : pairs) {
        if (name == stored_name)
            return label;
    }
    return default_label;
}

QStringList SettingsWindow::_dropdown_options(const Options &pairs)
{
    QStringList labels;
    for (const auto &pair : pairs)
        labels << pair.first;
    return labels;
}

QString SettingsWindow::_apply_theme_constants(const QString &theme)
{
    return THEME_PALETTES().contains(theme) ? theme : QStringLiteral("dark");
}

QColor SettingsWindow::color(const QString &name) const
{
    return QColor(_colors.value(name).toString());
}

QString SettingsWindow::typing_method() const
{
    return QString::fromStdString(platform::typing_method_text(platform::desktop_session().typing));
}

QString SettingsWindow::typing_permission() const
{
    return QString::fromStdString(platform::typing_permission_text());
}

void SettingsWindow::ask_typing_permission_again()
{
    platform::ask_typing_permission_again();
    emit changed();
    _show_snack(QStringLiteral("Murmex will ask for permission the next time it types"));
}

QString SettingsWindow::app_version() const
{
    return APP_VERSION;
}

QStringList SettingsWindow::typing_mode_labels() const
{
    QStringList labels;
    for (const QString &name : config::typing_mode_names())
        labels << config::typing_mode_label(config::typing_mode_from(name));
    return labels;
}

QVariantList SettingsWindow::tabs() const
{
    QVariantList list;
    for (const Tab &tab : TABS) {
        list << QVariantMap { { QStringLiteral("id"), QString::fromLatin1(tab.id) },
                              { QStringLiteral("label"), QString::fromLatin1(tab.label) },
                              { QStringLiteral("icon"), QString::fromLatin1(tab.icon) } };
    }
    return list;
}

void SettingsWindow::set_status(const QString &text, const QColor &color)
{
    _status_text = text;
    _status_color = color;
    emit changed();
}

void SettingsWindow::_activate_tab(const QString &tab)
{
    _active_tab = tab;
    emit changed();
}

void SettingsWindow::_sync_model_by_mode()
{
    const bool live = is_live(_mode);
    const QStringList allowed = _dropdown_options(live ? MODEL_OPTIONS : BATCH_MODEL_OPTIONS);
    if (!allowed.contains(_model_label))
        _model_label = allowed.first();
    _model_labels = allowed;
    _model_hint
        = live ? QStringLiteral("Live supports Core and Advanced.") : QStringLiteral("Batch supports Core only.");
    emit changed();
}

void SettingsWindow::on_mode_change(const QString &mode)
{
    _mode = mode;
    _sync_model_by_mode();
}

void SettingsWindow::on_delay_change(double value)
{
    _auto_type_delay = int(value);
    _delay_text = QString::number(_auto_type_delay) + QStringLiteral(" s");
    emit changed();
}

void SettingsWindow::on_timeout_change(double value)
{
    _minimize_timeout = int(value);
    _timeout_text = QString::number(_minimize_timeout) + QStringLiteral(" s");
    emit changed();
}

void SettingsWindow::on_auto_minimize_toggle(bool on)
{
    _auto_minimize = on;
    _idle_block_visible = on;
    emit changed();
}

void SettingsWindow::on_theme_toggle(bool dark)
{
    _dark_theme = dark;
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    try {
        _persist_theme_preview(theme);
    } catch (const std::exception &error) {
        emit changed();
        _show_snack(QStringLiteral("Unable to preview theme: ") + QString::fromUtf8(error.what()));
        return;
    }
    _preview_theme = theme;
    _theme_preview_dirty = _preview_theme != _initial_theme;
    set_status(QStringLiteral("Theme preview active (save to keep)"), color(MUTED));
}

void SettingsWindow::_persist_theme_preview(const QString &theme)
{
    // A file that cannot be read is replaced only by an explicit save.
    config::update([&](config::Record &record) { record["theme"] = theme.toStdString(); });
}

void SettingsWindow::_revert_theme_preview_if_needed()
{
    if (_theme_preview_dirty && _preview_theme != _initial_theme) {
        try {
            _persist_theme_preview(_initial_theme);
        } catch (const std::exception &) {
            // The previewed theme stays in the file; closing goes on.
        }
    }
    _preview_theme = _initial_theme;
    _theme_preview_dirty = false;
}

void SettingsWindow::on_save()
{
    const bool live = is_live(_mode);
    const Options &options = live ? MODEL_OPTIONS : BATCH_MODEL_OPTIONS;
    QString model_name = options.front().second;
    for (const auto &[label, name] : options) {
        if (label == _model_label)
            model_name = name;
    }
    const QString source = (_source.isEmpty() ? QStringLiteral("Mic") : _source).toLower();

    bool retry_ok = false;
    const QString retry_text = _live_retry_limit_text.isEmpty() ? QStringLiteral("2") : _live_retry_limit_text;
    int retry_limit = retry_text.trimmed().toInt(&retry_ok);
    retry_limit = retry_ok ? std::clamp(retry_limit, 0, 10) : 2;
    QString prefix
        = (_command_prefix_text.isEmpty() ? QStringLiteral("command") : _command_prefix_text).trimmed().toLower();
    if (prefix.isEmpty())
        prefix = QStringLiteral("command");
    const QString theme = _dark_theme ? QStringLiteral("dark") : QStringLiteral("light");

    config::Record record = config::load();
    record.erase("api_key");
    record["model"] = model_name.toStdString();
    record["language"] = "";
    record["auto_type_delay"] = _auto_type_delay;
    record[config::TYPING_MODE_KEY] = config::typing_mode_name(config::typing_mode_from(_typing_mode)).toStdString();
    record["mode"] = live ? "Live" : "Batch";
    record["source"] = source.toStdString();
    record["always_on_top"] = _always_on_top;
    record["check_for_updates"] = _check_for_updates;
    record["runtime_channel"] = APP_CHANNEL.toStdString();
    record["theme"] = theme.toStdString();
    record["auto_minimize"] = _auto_minimize;
    record["minimize_timeout"] = _minimize_timeout;
    record["live_retry_limit"] = retry_limit;
    record["voice_commands_enabled"] = _voice_commands_enabled;
    record["command_prefix"] = prefix.toStdString();
    record["auto_fallback_enabled"] = _auto_fallback_enabled;
    record["silence_trim_enabled"] = _silence_trim_enabled;
    record["send_reliability_events"] = _send_reliability_events;
    record["device_id"] = _device_id.toStdString();
    record["auto_install_updates"] = _auto_install_updates;
    record["restart_after_update"] = _restart_after_update;
    record["personal_dictionary"] = _parse_multiline_list(_personal_dictionary_text);
    record["text_replacements"] = _parse_replacements(_text_replacements_text);
    record["hotkey"] = _hotkey_text.toStdString();
    record["hotkey_mode"] = _hotkey_hold ? "hold" : "toggle";
    try {
        config::save(record);
        if (_start_at_login != platform::start_at_login_enabled())
            platform::set_start_at_login(_start_at_login, QCoreApplication::applicationFilePath().toStdString());
    } catch (const std::exception &error) {
        // Nothing changed on disk: the baseline stays and Save can be pressed again.
        _show_snack(QStringLiteral("Unable to save settings: ") + QString::fromUtf8(error.what()));
        return;
    }
    _initial_theme = _preview_theme = theme;
    _theme_preview_dirty = false;
    set_status(QStringLiteral("Saved"), color(SUCCESS));
    _show_snack(QStringLiteral("Settings saved"));

    const QString key = _speech_key_text.trimmed();
    if (!key.isEmpty())
        _store_speech_key(key);
}

void SettingsWindow::_store_speech_key(const QString &key)
{
    std::thread([self = QPointer<SettingsWindow>(this), key] {
        const QString error = SpeechKeyStore::write_keychain(key);
        post_to_ui([self, error] {
            if (!self)
                return;
            if (error.isEmpty()) {
                self->_speech_key_text.clear();
                self->_refresh_key_state();
            } else {
                self->_show_snack(QStringLiteral("Unable to store the speech key in the system keychain (%1). Set "
                                                 "the MISTRAL_API_KEY environment variable instead.")
                                      .arg(error));
            }
            emit self->changed();
            emit self->key_work_finished();
        });
    }).detach();
}

void SettingsWindow::_refresh_key_state()
{
    std::thread([self = QPointer<SettingsWindow>(this)] {
        QString text;
        if (!SpeechKeyStore::environment_key().isEmpty()) {
            text = QStringLiteral("Using the key from MISTRAL_API_KEY.");
        } else {
            const SpeechKey stored = SpeechKeyStore::read_keychain();
            if (!stored.error.isEmpty())
                text = QStringLiteral("System keychain unavailable (%1). Set MISTRAL_API_KEY instead.")
                           .arg(stored.error);
            else if (stored.origin == KeyOrigin::Keychain)
                text = QStringLiteral("A key is stored in the system keychain.");
            else
                text = QStringLiteral("No key stored yet.");
        }
        post_to_ui([self, text] {
            if (!self)
                return;
            self->_key_state_text = text;
            emit self->changed();
        });
    }).detach();
}

void SettingsWindow::test_speech_key()
{
    if (_key_test_running)
        return;
    _key_test_running = true;
    set_status(QStringLiteral("Testing speech key..."), color(MUTED));
    std::thread([self = QPointer<SettingsWindow>(this), typed = _speech_key_text.trimmed()] {
        QString key = typed;
        QString problem;
        if (key.isEmpty()) {
            const SpeechKey stored = SpeechKeyStore::resolve();
            key = stored.key;
            if (!stored.error.isEmpty())
                problem = QStringLiteral("System keychain unavailable (%1). Set MISTRAL_API_KEY instead.")
                              .arg(stored.error);
            else if (key.isEmpty())
                problem = MISSING_SPEECH_KEY_MESSAGE;
        }
        const bool valid = problem.isEmpty() && speech::TranscriptionClient(key).validate_key();
        post_to_ui([self, problem, valid] {
            if (!self)
                return;
            self->_key_test_running = false;
            if (!problem.isEmpty())
                self->set_status(problem, WARNING);
            else if (valid)
                self->set_status(QStringLiteral("Speech key works"), self->color(SUCCESS));
            else
                self->set_status(QStringLiteral("Speech key was not accepted"), WARNING);
            emit self->key_work_finished();
        });
    }).detach();
}

void SettingsWindow::_close_window()
{
    _revert_theme_preview_if_needed();
    emit close_requested();
}

void SettingsWindow::on_window_event(const QString &type, const QString &data)
{
    if (type.toLower().contains(QStringLiteral("close")) || data.toLower() == QLatin1String("close"))
        _revert_theme_preview_if_needed();
}

void SettingsWindow::_show_snack(const QString &message)
{
    emit snack_requested(message);
}

namespace
{

// The browser gets the user's environment as it was, not the sound settings this process gave itself.
bool open_in_browser(const QString &address)
{
    return platform::open_with_desktop(address.toStdString()) || QDesktopServices::openUrl(QUrl(address));
}

} // namespace

void SettingsWindow::_open_external_url(const QString &address)
{
    if (!open_in_browser(address))
        _show_snack(QStringLiteral("Unable to open link: ") + QStringLiteral("no browser could open ") + address);
}

void SettingsWindow::open_link(const QString &which)
{
    if (which == QLatin1String("website")) {
        _open_external_url(QStringLiteral(MURMEX_PRODUCT_URL));
        return;
    }
    const QString address = which == QLatin1String("docs") ? QStringLiteral(MURMEX_DOCS_URL)
        : which == QLatin1String("privacy")                ? QStringLiteral(MURMEX_PRIVACY_URL)
                                                           : QStringLiteral(MURMEX_TERMS_URL);
    open_in_browser(address);
}

} // namespace murmex::settings
