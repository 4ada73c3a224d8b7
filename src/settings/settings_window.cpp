/*
 * Loads the stored settings into the window's fields, tracks whether they differ from what was
 * last saved, and writes them back. The constructor fills the fields, takes a baseline with
 * _edited and only then connects the change signals; from there each edit reaches _on_edit, which
 * compares a fresh _edited with that baseline. on_save checks the server fields, writes the file,
 * renews the baseline and last starts the keychain threads. A theme preview is written to the file
 * at once, so closing without saving has to put the earlier theme back.
 */
#include "settings/settings_window.h"

#include "core/app_info.h"
#include "core/branding.h"
#include "core/speech_key_store.h"
#include "platform/autostart.h"
#include "platform/desktop_conventions.h"
#include "platform/display_session.h"
#include "platform/global_shortcut.h"
#include "platform/process_launch.h"
#include "settings/audio_diagnostic.h"
#include "settings/language_choice.h"
#include "settings/polish_choice.h"
#include "settings/settings_tab.h"
#include "settings/ui_post.h"
#include "speech/transcriber.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>
#include <algorithm>
#include <map>
#include <thread>

namespace murmex::settings
{

namespace
{

// Plain character pointers let the table be constexpr; tabs() turns each row into the SettingsTab
// that QML can read.
struct Tab {
    const char *id;
    const char *label;
    const char *icon;
};

// Material Icons ligatures; the Debian font ships only the Regular style.
constexpr Tab TABS[] = {
    { "general", "General", "palette" }, { "audio", "Audio", "mic" },      { "text", "Text", "auto_awesome" },
    { "history", "History", "history" }, { "system", "System", "memory" }, { "about", "About", "info_outline" },
};

bool is_live(const QString &mode)
{
    return mode.trimmed().compare(config::name_of(config::Mode::live), Qt::CaseInsensitive) == 0;
}

// Makes a label from a stored name, such as "system" to "System". _edited compares the source
// without regard to case, so the label maps back.
QString capitalized(const QString &text)
{
    return text.isEmpty() ? text : text.left(1).toUpper() + text.mid(1).toLower();
}

const QString SUCCESS = QStringLiteral("SUCCESS");
const QString MUTED = QStringLiteral("MUTED");
// _on_edit recognises this status by its text, so it must be set from this constant.
const QString SAVED = QStringLiteral("Saved");
const QString UNSAVED = QStringLiteral("Unsaved changes");
const QString NOTHING_TO_SAVE = QStringLiteral("No changes to save");

} // namespace

SettingsWindow::SettingsWindow(QObject *parent)
    : QObject(parent)
{
    const config::SettingsSnapshot snapshot = config::read_settings_snapshot();
    const config::Settings &settings = snapshot.settings;
    if (const auto logo = load_logo_base64())
        _logo = QStringLiteral("data:image/png;base64,") + *logo;
    _device_id = config::ensure_device_id(settings).id;

    const QString theme = config::name_of(settings.theme);
    _theme_in_force = _apply_theme_constants(theme);
    _initial_theme = _preview_theme = _theme_in_force;
    _colors = THEME_PALETTES().value(_theme_in_force);
    _status_text = NOTHING_TO_SAVE;
    _status_color = color(MUTED);
    // The window shows the defaults over a file it could not read; the user learns that saving replaces that file.
    if (!snapshot.report.empty()) {
        _status_text = snapshot.report.notice(QStringLiteral("saving will replace it with these settings"));
        _status_color = WARNING;
        // Makes _unsaved_changes true with no edit at all, so that the user can save the shown
        // values over the unreadable file.
        _file_needs_save = true;
    }

    _dark_theme = _theme_in_force == QLatin1String("dark");
    // Goes through the handler so that the number and its displayed text are set together. Nothing
    // listens for edits yet, so the signals do not reach _on_edit.
    on_delay_change(double(settings.auto_type_delay));
    _typing_mode = config::typing_mode_label(settings.typing_mode);
    _language = language_label(settings.language);
    _polish = polish_label(settings.polish);
    _polish_prompt_text = settings.polish_prompt;
    _auto_enter = settings.auto_enter;
    _app_rules.load(settings.app_rules);
    on_timeout_change(double(settings.minimize_timeout));
    on_auto_minimize_toggle(settings.auto_minimize);
    _live_retry_limit_text = QString::number(settings.live_retry_limit);
    _mode = config::name_of(settings.mode);
    _source = capitalized(config::name_of(settings.source));
    _command_prefix_text = settings.command_prefix.trimmed();
    // A blank stored prefix is shown as the default one, the field never starting out empty for
    // it.
    if (_command_prefix_text.isEmpty())
        _command_prefix_text = config::Settings().command_prefix;
    _model_label = _dropdown_value(MODEL_OPTIONS, config::name_of(settings.model), QStringLiteral("Core"));
    _personal_dictionary_text = _list_to_multiline(settings.personal_dictionary);
    _text_replacements_text = _dict_to_multiline(settings.text_replacements);
    _voice_commands_enabled = settings.voice_commands_enabled;
    _auto_fallback_enabled = settings.auto_fallback_enabled;
    _silence_trim_enabled = settings.silence_trim_enabled;
    _always_on_top = settings.always_on_top;
    _sounds = settings.sounds;
    // Read from the platform, not from the settings file, and therefore compared and saved apart
    // from the Settings value.
    _start_at_login = platform::start_at_login_enabled();
    _hotkey_text = settings.hotkey.trimmed();
    _hotkey_hold = settings.hotkey_mode == config::HotkeyMode::hold;
    _check_for_updates = settings.check_for_updates;
    _auto_install_updates = settings.auto_install_updates;
    _restart_after_update = settings.restart_after_update;
    _send_reliability_events = settings.send_reliability_events;
    _show_speech_server(settings);

    _activate_tab(QStringLiteral("general"));
    // Must come before the baseline: it may replace a model label that the mode does not allow,
    // which would otherwise show up as an unsaved change.
    _sync_model_by_mode();
    // The baseline lays the fields over default settings, just as _unsaved_changes does, so
    // settings this window does not edit are equal on both sides.
    _saved = _edited({});
    _saved_start_at_login = _start_at_login;
    // Set directly, since the edit signals are not connected yet. It is already true here if the
    // file could not be read.
    _can_save = _unsaved_changes();
    _watch_edits();
    _refresh_key_state();
}

QString SettingsWindow::_apply_theme_constants(const QString &theme)
{
    // The match is exact: "light" stays, while "Light" or an empty name becomes "dark". Callers
    // can therefore look up the result without checking it.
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
    emit typing_permission_changed();
    _show_snack(QStringLiteral("Murmex will ask for permission the next time it types"));
}

QString SettingsWindow::app_version() const
{
    return APP_VERSION;
}

QStringList SettingsWindow::language_labels() const
{
    return settings::language_labels();
}

QStringList SettingsWindow::polish_labels() const
{
    return settings::polish_labels();
}

QStringList SettingsWindow::typing_mode_labels() const
{
    QStringList labels;
    // Goes from name to mode to label, so the labels keep the order of the names.
    for (const QString &name : config::typing_mode_names())
        labels << config::typing_mode_label(config::typing_mode_from(name));
    return labels;
}

QVariantList SettingsWindow::tabs() const
{
    QVariantList list;
    for (const Tab &tab : TABS) {
        list << QVariant::fromValue(
            SettingsTab { QString::fromLatin1(tab.id), QString::fromLatin1(tab.label), QString::fromLatin1(tab.icon) });
    }
    return list;
}

void SettingsWindow::set_status(const QString &text, const QColor &color)
{
    // Both values are set before the one signal, so a reader never sees a new text with the old
    // colour. The colour is also state: _on_edit leaves a status in WARNING alone.
    _status_text = text;
    _status_color = color;
    emit status_changed();
}

void SettingsWindow::open_at_speech_key()
{
    // Set before the tab changes, so that whatever reacts to active_tab_changed already finds it.
    _focus_speech_key = true;
    _activate_tab(QStringLiteral("system"));
}

void SettingsWindow::_activate_tab(const QString &tab)
{
    _active_tab = tab;
    emit active_tab_changed();
}

void SettingsWindow::_sync_model_by_mode()
{
    const bool live = is_live(_mode);
    const QStringList allowed = _dropdown_options(live ? MODEL_OPTIONS : BATCH_MODEL_OPTIONS);
    // Keeps the chosen model if the new mode offers it, else takes the first one. Advanced chosen
    // in Live becomes the first Batch model on a switch to Batch, and switching back does not
    // restore it. The option lists must not be empty, as first() needs an element.
    if (!allowed.contains(_model_label))
        _model_label = allowed.first();
    _model_labels = allowed;
    _model_hint
        = live ? QStringLiteral("Live supports Core and Advanced.") : QStringLiteral("Batch supports Core only.");
    emit model_label_changed();
    emit model_labels_changed();
    emit model_hint_changed();
}

void SettingsWindow::on_mode_change(const QString &mode)
{
    _mode = mode;
    // _on_edit runs on this signal while the label may still belong to the old mode. _edited copes
    // by falling back to the first option, and the model_label_changed that follows makes it
    // compare again.
    emit mode_changed();
    _sync_model_by_mode();
}

void SettingsWindow::on_delay_change(double value)
{
    // The conversion drops the fraction, so 2.9 gives 2 and "2 s".
    _auto_type_delay = int(value);
    _delay_text = QString::number(_auto_type_delay) + QStringLiteral(" s");
    emit auto_type_delay_changed();
    emit delay_text_changed();
}

void SettingsWindow::on_timeout_change(double value)
{
    _minimize_timeout = int(value);
    _timeout_text = QString::number(_minimize_timeout) + QStringLiteral(" s");
    emit minimize_timeout_changed();
    emit timeout_text_changed();
}

void SettingsWindow::on_auto_minimize_toggle(bool on)
{
    _auto_minimize = on;
    _idle_block_visible = on;
    emit auto_minimize_changed();
    emit idle_block_visible_changed();
}

void SettingsWindow::on_theme_toggle(bool dark)
{
    _dark_theme = dark;
    emit dark_theme_changed();
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    try {
        // Written before the preview members change. If it throws, the window keeps the colours it
        // was showing.
        _persist_theme_preview(theme);
    } catch (const std::exception &error) {
        _show_snack(QStringLiteral("Unable to preview theme: ") + QString::fromUtf8(error.what()));
        return;
    }
    _preview_theme = theme;
    // Toggling back to the theme the window started with clears the flag, and closing then has
    // nothing to undo.
    _theme_preview_dirty = _preview_theme != _initial_theme;
    _colors = THEME_PALETTES().value(_preview_theme);
    // The preview theme and colours are set first, because SettingsTheme asks for preview_theme()
    // as soon as this signal arrives.
    emit shown_theme_changed();
    set_status(QStringLiteral("Theme preview active (save to keep)"), color(MUTED));
}

void SettingsWindow::_persist_theme_preview(const QString &theme)
{
    // A file that cannot be read is replaced only by an explicit save.
    config::update_settings([&](config::Settings &settings) {
        settings.theme = theme == config::name_of(config::Theme::light) ? config::Theme::light : config::Theme::dark;
    });
}

// Puts back the theme that was in force at opening or at the last save. It can be reached twice
// during one close, from _close_window and from on_window_event; the cleared flag makes the second
// call write nothing.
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

// Lays the window's fields over the given settings and returns the result; what the window does
// not edit passes through unchanged. With {} it gives the value used for comparing, and with the
// file's settings the value to save. A field left out here is neither saved nor noticed as an
// edit.
config::Settings SettingsWindow::_edited(config::Settings settings) const
{
    const bool live = is_live(_mode);
    const Options &options = live ? MODEL_OPTIONS : BATCH_MODEL_OPTIONS;
    // Starts with the first option, so a label that the current mode does not offer still ends in
    // a valid model.
    QString model_name = options.front().second;
    for (const auto &[label, name] : options) {
        if (label == _model_label)
            model_name = name;
    }

    bool retry_ok = false;
    // An empty or unreadable limit counts as 2 and a number is held within 0 to 10: "15" gives 10,
    // "-1" gives 0 and "abc" gives 2.
    const QString retry_text = _live_retry_limit_text.isEmpty() ? QStringLiteral("2") : _live_retry_limit_text;
    int retry_limit = retry_text.trimmed().toInt(&retry_ok);
    retry_limit = retry_ok ? std::clamp(retry_limit, 0, 10) : 2;
    QString prefix
        = (_command_prefix_text.isEmpty() ? QStringLiteral("command") : _command_prefix_text).trimmed().toLower();
    // Needed besides the check above: a field of spaces is not empty until it has been trimmed.
    if (prefix.isEmpty())
        prefix = QStringLiteral("command");

    settings.model = model_name == config::name_of(config::BatchModel::small) ? config::BatchModel::small
                                                                              : config::BatchModel::mini;
    settings.language = language_code(_language);
    settings.polish = polish_from_label(_polish);
    settings.polish_prompt = _polish_prompt_text.trimmed();
    settings.auto_enter = _auto_enter;
    settings.app_rules = _app_rules.rules();
    settings.auto_type_delay = _auto_type_delay;
    settings.typing_mode = config::typing_mode_from(_typing_mode);
    settings.mode = live ? config::Mode::live : config::Mode::batch;
    settings.source = _source.compare(config::name_of(config::Source::system), Qt::CaseInsensitive) == 0
        ? config::Source::system
        : config::Source::mic;
    settings.always_on_top = _always_on_top;
    settings.sounds = _sounds;
    settings.check_for_updates = _check_for_updates;
    // Comes from the running program, so a save replaces whatever channel the file held.
    settings.runtime_channel = APP_CHANNEL;
    settings.theme = _dark_theme ? config::Theme::dark : config::Theme::light;
    settings.auto_minimize = _auto_minimize;
    settings.minimize_timeout = _minimize_timeout;
    settings.live_retry_limit = retry_limit;
    settings.voice_commands_enabled = _voice_commands_enabled;
    settings.command_prefix = prefix;
    settings.auto_fallback_enabled = _auto_fallback_enabled;
    settings.silence_trim_enabled = _silence_trim_enabled;
    settings.send_reliability_events = _send_reliability_events;
    // Carries the id obtained in the constructor, so that a save keeps it.
    settings.device_id = _device_id;
    settings.auto_install_updates = _auto_install_updates;
    settings.restart_after_update = _restart_after_update;
    settings.personal_dictionary = _parse_multiline_list(_personal_dictionary_text);
    settings.text_replacements = _parse_replacements(_text_replacements_text);
    settings.hotkey = _hotkey_text;
    settings.hotkey_mode = _hotkey_hold ? config::HotkeyMode::hold : config::HotkeyMode::toggle;
    _edit_speech_server(settings);
    return settings;
}

bool SettingsWindow::_unsaved_changes() const
{
    const QString key = _speech_key_text.trimmed();
    const QString server_key = _custom_server_key_text.trimmed();
    // Compares parsed values, not the typed text: changing the retry limit from "2" to "02" is no
    // edit. The keys are not part of Settings, so any typed key counts by itself unless it is the
    // one now on its way to the keychain.
    return _file_needs_save || _edited({}) != _saved || _start_at_login != _saved_start_at_login
        || (!key.isEmpty() && key != _key_being_stored)
        || (!server_key.isEmpty() && server_key != _custom_server_key_being_stored);
}

// Connects each editable property's change signal to _on_edit. A new property needs an entry here
// as well as in _edited, or editing it will not update the Save state by itself. The loop deduces
// a single pointer type, so the listed signals must share one signature.
void SettingsWindow::_watch_edits()
{
    for (const auto changed : { &SettingsWindow::dark_theme_changed,
                                &SettingsWindow::auto_type_delay_changed,
                                &SettingsWindow::typing_mode_changed,
                                &SettingsWindow::language_changed,
                                &SettingsWindow::polish_changed,
                                &SettingsWindow::polish_prompt_text_changed,
                                &SettingsWindow::auto_enter_changed,
                                &SettingsWindow::auto_minimize_changed,
                                &SettingsWindow::minimize_timeout_changed,
                                &SettingsWindow::mode_changed,
                                &SettingsWindow::source_changed,
                                &SettingsWindow::live_retry_limit_text_changed,
                                &SettingsWindow::voice_commands_enabled_changed,
                                &SettingsWindow::command_prefix_text_changed,
                                &SettingsWindow::auto_fallback_enabled_changed,
                                &SettingsWindow::silence_trim_enabled_changed,
                                &SettingsWindow::always_on_top_changed,
                                &SettingsWindow::sounds_changed,
                                &SettingsWindow::start_at_login_changed,
                                &SettingsWindow::hotkey_text_changed,
                                &SettingsWindow::hotkey_hold_changed,
                                &SettingsWindow::personal_dictionary_text_changed,
                                &SettingsWindow::text_replacements_text_changed,
                                &SettingsWindow::model_label_changed,
                                &SettingsWindow::speech_key_text_changed,
                                &SettingsWindow::check_for_updates_changed,
                                &SettingsWindow::auto_install_updates_changed,
                                &SettingsWindow::restart_after_update_changed,
                                &SettingsWindow::send_reliability_events_changed,
                                &SettingsWindow::speech_service_changed,
                                &SettingsWindow::custom_server_url_text_changed,
                                &SettingsWindow::custom_server_model_text_changed,
                                &SettingsWindow::custom_server_key_text_changed })
        connect(this, changed, this, &SettingsWindow::_on_edit);
    // The app rules live in an object of their own, which reports changes by its own signal.
    connect(&_app_rules, &AppRulesEditor::edited, this, &SettingsWindow::_on_edit);
}

void SettingsWindow::_on_edit()
{
    const bool unsaved = _unsaved_changes();
    // The signal goes out only when the answer flips, not on each keystroke.
    if (unsaved != _can_save) {
        _can_save = unsaved;
        emit can_save_changed();
    }
    // A warning stays until it is dealt with, and "Saved" until the next edit.
    if (_status_color == WARNING || (!unsaved && _status_text == SAVED))
        return;
    set_status(unsaved ? UNSAVED : NOTHING_TO_SAVE, color(MUTED));
}

void SettingsWindow::on_save()
{
    const config::Theme theme_choice = _dark_theme ? config::Theme::dark : config::Theme::light;
    const QString theme = config::name_of(theme_choice);
    // Checked before anything is written, so a refused save leaves the file as it was. The system
    // tab is opened along with the message.
    if (const QString problem = _speech_server_problem(); !problem.isEmpty()) {
        _activate_tab(QStringLiteral("system"));
        set_status(problem, WARNING);
        _show_snack(problem);
        return;
    }

    try {
        // The file is read afresh, not taken from the constructor's snapshot, so values written to
        // it since the window opened are kept.
        config::Record record = config::load();
        // The keys no window edits keep whatever the file holds.
        const config::Settings settings = _edited(config::settings_from(record));
        // Retired keys leave the record first, then the current values go in; save comes last, so
        // a failure in the steps before it leaves the file untouched.
        config::erase_retired_keys(record);
        config::write_all(settings, record);
        config::save(record);
        // Asks the platform for the present state instead of using _saved_start_at_login, so an
        // entry that is already as wanted is not set again.
        if (_start_at_login != platform::start_at_login_enabled())
            platform::set_start_at_login(_start_at_login, QCoreApplication::applicationFilePath().toStdString());
    } catch (const std::exception &error) {
        // Nothing changed on disk: the baseline stays and Save can be pressed again.
        _show_snack(QStringLiteral("Unable to save settings: ") + QString::fromUtf8(error.what()));
        return;
    }
    // The saved theme becomes the one to return to, so closing after a save does not undo it.
    _initial_theme = _preview_theme = theme;
    _theme_preview_dirty = false;
    // Taken over defaults again and not from the settings just saved: those carry the file's
    // values for keys this window does not edit, and would differ from the _edited({}) in later
    // comparisons.
    _saved = _edited({});
    _saved_start_at_login = _start_at_login;
    _file_needs_save = false;
    const QString key = _speech_key_text.trimmed();
    // Both keys are marked as on their way before _on_edit runs, so text still in the key fields
    // does not turn "Saved" into "Unsaved changes". The store callbacks clear the marks.
    _key_being_stored = key;
    const QString server_key = _custom_server_key_text.trimmed();
    _custom_server_key_being_stored = server_key;
    // Has to come before _on_edit, which would keep an earlier warning. With nothing unsaved,
    // _on_edit then leaves this text in place.
    set_status(SAVED, color(SUCCESS));
    _on_edit();
    _show_snack(QStringLiteral("Settings saved"));

    // Keys are stored only once the file has been saved. An empty field starts no thread and
    // leaves the stored key alone.
    if (!key.isEmpty())
        _store_speech_key(key);
    if (!server_key.isEmpty())
        _store_custom_server_key(server_key);
}

void SettingsWindow::_close_window()
{
    // The earlier theme is back in the file before anything reacts to the close request.
    _revert_theme_preview_if_needed();
    emit close_requested();
}

void SettingsWindow::on_window_event(const QString &type, const QString &data)
{
    // The type only has to contain "close", while the data must equal it; neither depends on case.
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
    // The second way is tried only when the first reports failure.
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
    if (which == QLatin1String("docs")) {
        open_in_browser(QStringLiteral(MURMEX_DOCS_URL));
        return;
    }
    // Any name other than "website", "docs" and "privacy" opens the terms of use.
    const bool privacy = which == QLatin1String("privacy");
    const QString page = privacy ? QStringLiteral(MURMEX_PRIVACY_URL) : QStringLiteral(MURMEX_TERMS_URL);
    if (!page.isEmpty()) {
        open_in_browser(page);
        return;
    }
    // No page of a web service: the documents shipped with the program.
    const QString shipped = QDir(_runtime_root())
                                .filePath(privacy ? QStringLiteral("docs/legal/privacy-policy.html")
                                                  : QStringLiteral("docs/legal/terms-of-use.html"));
    // Checked first so that the message can name the missing file.
    if (!QFileInfo::exists(shipped)) {
        _show_snack(QStringLiteral("Unable to open link: ") + shipped + QStringLiteral(" is missing"));
        return;
    }
    // fromLocalFile makes a proper file URL of the path, which a browser needs where a plain path
    // could be misread.
    _open_external_url(QUrl::fromLocalFile(shipped).toString());
}

} // namespace murmex::settings
