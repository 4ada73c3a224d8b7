#pragma once

#include "core/settings.h"
#include "settings/app_rules_editor.h"

#include <QColor>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQmlIntegration/qqmlintegration.h>
#include <utility>
#include <vector>

namespace murmex::settings
{

using Options = std::vector<std::pair<QString, QString>>;

inline const Options MODEL_OPTIONS = { { QStringLiteral("Core"), config::name_of(config::BatchModel::mini) },
                                       { QStringLiteral("Advanced"), config::name_of(config::BatchModel::small) } };
inline const Options BATCH_MODEL_OPTIONS = { { QStringLiteral("Core"), config::name_of(config::BatchModel::mini) } };
inline const QColor WARNING = QColor(QStringLiteral("#F59E0B"));

// Name → 12 colours for "dark" and "light".
const QMap<QString, QVariantMap> &THEME_PALETTES();

// The settings window's state and behaviour. The QML page binds to its properties and forwards every user action
// to one of its operations, so all of it can be driven without a display.
class SettingsWindow : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings start-up makes the one window state and hands it to the page.")
    Q_PROPERTY(QString theme_name MEMBER _theme_in_force CONSTANT)
    // The theme the page is drawn in: the one it opened in, or the one being previewed.
    Q_PROPERTY(QString shown_theme READ preview_theme NOTIFY shown_theme_changed)
    // True while something on the page differs from what is stored.
    Q_PROPERTY(bool can_save READ can_save NOTIFY can_save_changed)
    Q_PROPERTY(QString logo MEMBER _logo CONSTANT)
    Q_PROPERTY(QString app_version READ app_version CONSTANT)
    // How typing reaches other programs in this desktop session.
    Q_PROPERTY(QString typing_method READ typing_method CONSTANT)
    // Where the user's permission to type stands, for a method that needs one; empty otherwise.
    Q_PROPERTY(QString typing_permission READ typing_permission NOTIFY typing_permission_changed)
    Q_PROPERTY(QVariantList tabs READ tabs CONSTANT)
    Q_PROPERTY(QString active_tab MEMBER _active_tab NOTIFY active_tab_changed)
    // The window was opened to enter the speech key: the key field takes the focus when it is made.
    Q_PROPERTY(bool focus_speech_key READ focus_speech_key CONSTANT)

    Q_PROPERTY(bool dark_theme MEMBER _dark_theme NOTIFY dark_theme_changed)
    Q_PROPERTY(int auto_type_delay MEMBER _auto_type_delay NOTIFY auto_type_delay_changed)
    Q_PROPERTY(QString delay_text MEMBER _delay_text NOTIFY delay_text_changed)
    // "Compatible", "Fast" or "Paste".
    Q_PROPERTY(QString typing_mode MEMBER _typing_mode NOTIFY typing_mode_changed)
    Q_PROPERTY(QStringList typing_mode_labels READ typing_mode_labels CONSTANT)
    Q_PROPERTY(QString language MEMBER _language NOTIFY language_changed)
    Q_PROPERTY(QStringList language_labels READ language_labels CONSTANT)
    Q_PROPERTY(QString polish MEMBER _polish NOTIFY polish_changed)
    Q_PROPERTY(QStringList polish_labels READ polish_labels CONSTANT)
    Q_PROPERTY(QString polish_prompt_text MEMBER _polish_prompt_text NOTIFY polish_prompt_text_changed)
    Q_PROPERTY(bool auto_enter MEMBER _auto_enter NOTIFY auto_enter_changed)
    Q_PROPERTY(AppRulesEditor *app_rules READ app_rules CONSTANT)
    Q_PROPERTY(bool auto_minimize MEMBER _auto_minimize NOTIFY auto_minimize_changed)
    Q_PROPERTY(bool idle_block_visible MEMBER _idle_block_visible NOTIFY idle_block_visible_changed)
    Q_PROPERTY(int minimize_timeout MEMBER _minimize_timeout NOTIFY minimize_timeout_changed)
    Q_PROPERTY(QString timeout_text MEMBER _timeout_text NOTIFY timeout_text_changed)

    Q_PROPERTY(QString mode MEMBER _mode NOTIFY mode_changed)
    Q_PROPERTY(QString source MEMBER _source NOTIFY source_changed)
    Q_PROPERTY(QString live_retry_limit_text MEMBER _live_retry_limit_text NOTIFY live_retry_limit_text_changed)
    Q_PROPERTY(bool voice_commands_enabled MEMBER _voice_commands_enabled NOTIFY voice_commands_enabled_changed)
    Q_PROPERTY(QString command_prefix_text MEMBER _command_prefix_text NOTIFY command_prefix_text_changed)
    Q_PROPERTY(bool auto_fallback_enabled MEMBER _auto_fallback_enabled NOTIFY auto_fallback_enabled_changed)
    Q_PROPERTY(bool silence_trim_enabled MEMBER _silence_trim_enabled NOTIFY silence_trim_enabled_changed)
    Q_PROPERTY(bool always_on_top MEMBER _always_on_top NOTIFY always_on_top_changed)
    Q_PROPERTY(bool sounds MEMBER _sounds NOTIFY sounds_changed)
    Q_PROPERTY(bool start_at_login MEMBER _start_at_login NOTIFY start_at_login_changed)
    Q_PROPERTY(QString hotkey_text MEMBER _hotkey_text NOTIFY hotkey_text_changed)
    Q_PROPERTY(QString hotkey_label READ hotkey_label NOTIFY hotkey_text_changed)
    Q_PROPERTY(bool hotkey_hold MEMBER _hotkey_hold NOTIFY hotkey_hold_changed)

    Q_PROPERTY(
        QString personal_dictionary_text MEMBER _personal_dictionary_text NOTIFY personal_dictionary_text_changed)
    Q_PROPERTY(QString text_replacements_text MEMBER _text_replacements_text NOTIFY text_replacements_text_changed)

    Q_PROPERTY(QString model_label MEMBER _model_label NOTIFY model_label_changed)
    Q_PROPERTY(QStringList model_labels MEMBER _model_labels NOTIFY model_labels_changed)
    Q_PROPERTY(QString model_hint MEMBER _model_hint NOTIFY model_hint_changed)
    Q_PROPERTY(QString speech_key_text MEMBER _speech_key_text NOTIFY speech_key_text_changed)
    Q_PROPERTY(QString key_state_text MEMBER _key_state_text NOTIFY key_state_text_changed)
    Q_PROPERTY(bool key_test_running MEMBER _key_test_running NOTIFY key_test_running_changed)
    // "Mistral" or "Custom server": who turns Batch recordings into text.
    Q_PROPERTY(QString speech_service MEMBER _speech_service NOTIFY speech_service_changed)
    Q_PROPERTY(QStringList speech_service_labels READ speech_service_labels CONSTANT)
    Q_PROPERTY(QString custom_server_url_text MEMBER _custom_server_url_text NOTIFY custom_server_url_text_changed)
    Q_PROPERTY(
        QString custom_server_model_text MEMBER _custom_server_model_text NOTIFY custom_server_model_text_changed)
    // The custom server's key as typed; kept in its own keychain entry on save, never shown again.
    Q_PROPERTY(QString custom_server_key_text MEMBER _custom_server_key_text NOTIFY custom_server_key_text_changed)
    Q_PROPERTY(QString custom_server_key_state MEMBER _custom_server_key_state NOTIFY custom_server_key_state_changed)
    Q_PROPERTY(bool custom_server_key_stored MEMBER _custom_server_key_stored NOTIFY custom_server_key_state_changed)
    // Why a Live setting records in Batch with a custom server; empty when it does not.
    Q_PROPERTY(QString speech_service_note READ speech_service_note NOTIFY speech_service_note_changed)

    Q_PROPERTY(bool check_for_updates MEMBER _check_for_updates NOTIFY check_for_updates_changed)
    Q_PROPERTY(bool auto_install_updates MEMBER _auto_install_updates NOTIFY auto_install_updates_changed)
    Q_PROPERTY(bool restart_after_update MEMBER _restart_after_update NOTIFY restart_after_update_changed)
    Q_PROPERTY(bool send_reliability_events MEMBER _send_reliability_events NOTIFY send_reliability_events_changed)

    // The footer's status line: its text and colour always change together.
    Q_PROPERTY(QString status_text MEMBER _status_text NOTIFY status_changed)
    Q_PROPERTY(QColor status_color MEMBER _status_color NOTIFY status_changed)

public:
    explicit SettingsWindow(QObject *parent = nullptr);

    // The shortcut text ("ctrl+shift+space") of a key pressed with modifiers, as Qt reports them; empty for a
    // modifier pressed alone or a key the shortcut cannot use.
    static QString _hotkey_text_of(int key, int modifiers);
    // Takes the combination being recorded; false (and nothing changes) when it is no usable combination.
    Q_INVOKABLE bool record_hotkey(int key, int modifiers);
    QString hotkey_label() const;

    static QString _list_to_multiline(const QStringList &items);
    static QString _dict_to_multiline(const config::Replacements &pairs);
    static QStringList _parse_multiline_list(const QString &text);
    static config::Replacements _parse_replacements(const QString &text);
    static QString _dropdown_value(const Options &pairs, const QString &stored_name, const QString &default_label);
    static QStringList _dropdown_options(const Options &pairs);
    // The theme name with a palette: "dark" for anything unknown.
    static QString _apply_theme_constants(const QString &theme);

    QColor color(const QString &name) const;
    QString typing_method() const;
    QString typing_permission() const;
    // Forgets a permission given or refused: the next typing asks the user again.
    Q_INVOKABLE void ask_typing_permission_again();
    QString app_version() const;
    QStringList typing_mode_labels() const;
    QStringList language_labels() const;
    QStringList polish_labels() const;
    QStringList speech_service_labels() const;
    QString speech_service_note() const;
    // Removes the custom server's key from the keychain.
    Q_INVOKABLE void forget_custom_server_key();
    AppRulesEditor *app_rules() { return &_app_rules; }
    QVariantList tabs() const;
    QString device_id() const { return _device_id; }
    // The theme the window is drawn in, fixed when it opens.
    QString theme_in_force() const { return _theme_in_force; }
    QString initial_theme() const { return _initial_theme; }
    QString preview_theme() const { return _preview_theme; }
    bool theme_preview_dirty() const { return _theme_preview_dirty; }
    bool can_save() const { return _can_save; }
    bool check_for_updates() const { return _check_for_updates; }
    bool auto_install_updates() const { return _auto_install_updates; }
    bool restart_after_update() const { return _restart_after_update; }

    // The footer's status line, shared with the diagnostic and the update panel.
    void set_status(const QString &text, const QColor &color);

    // What the page calls besides the on_ operations and the writable properties.
    Q_INVOKABLE void activate_tab(const QString &tab) { _activate_tab(tab); }
    Q_INVOKABLE void close_window() { _close_window(); }

    void _activate_tab(const QString &tab);
    // Before the page is loaded: the System tab, and the key field focused.
    void open_at_speech_key();
    bool focus_speech_key() const { return _focus_speech_key; }
    void _sync_model_by_mode();
    Q_INVOKABLE void on_mode_change(const QString &mode);
    Q_INVOKABLE void on_delay_change(double value);
    Q_INVOKABLE void on_timeout_change(double value);
    Q_INVOKABLE void on_auto_minimize_toggle(bool on);
    Q_INVOKABLE void on_theme_toggle(bool dark);
    Q_INVOKABLE void on_save();
    void _close_window();
    // A window event of the platform; a close runs the revert check.
    Q_INVOKABLE void on_window_event(const QString &type, const QString &data = QString());
    void _show_snack(const QString &message);
    void _open_external_url(const QString &address);
    // "website", "docs", "privacy" or "terms".
    Q_INVOKABLE void open_link(const QString &which);
    // Checks the typed key, or else the stored one, with the speech service; the verdict goes to the status line.
    Q_INVOKABLE void test_speech_key();

    void _persist_theme_preview(const QString &theme);
    void _revert_theme_preview_if_needed();

signals:
    void typing_permission_changed();
    void active_tab_changed();
    void dark_theme_changed();
    void auto_type_delay_changed();
    void delay_text_changed();
    void typing_mode_changed();
    void language_changed();
    void polish_changed();
    void polish_prompt_text_changed();
    void auto_enter_changed();
    void auto_minimize_changed();
    void idle_block_visible_changed();
    void minimize_timeout_changed();
    void timeout_text_changed();
    void mode_changed();
    void source_changed();
    void live_retry_limit_text_changed();
    void voice_commands_enabled_changed();
    void command_prefix_text_changed();
    void auto_fallback_enabled_changed();
    void silence_trim_enabled_changed();
    void always_on_top_changed();
    void sounds_changed();
    void start_at_login_changed();
    void hotkey_text_changed();
    void hotkey_hold_changed();
    void personal_dictionary_text_changed();
    void text_replacements_text_changed();
    void model_label_changed();
    void model_labels_changed();
    void model_hint_changed();
    void speech_key_text_changed();
    void key_state_text_changed();
    void key_test_running_changed();
    void check_for_updates_changed();
    void auto_install_updates_changed();
    void restart_after_update_changed();
    void send_reliability_events_changed();
    void status_changed();
    void shown_theme_changed();
    void can_save_changed();
    void snack_requested(const QString &message);
    void close_requested();
    // A save's keychain write or a key check has ended.
    void key_work_finished();
    void speech_service_changed();
    void custom_server_url_text_changed();
    void custom_server_model_text_changed();
    void custom_server_key_text_changed();
    void custom_server_key_state_changed();
    void speech_service_note_changed();

private:
    // The settings as a save would write them over base: base with every value the page edits.
    config::Settings _edited(config::Settings base) const;
    bool _unsaved_changes() const;
    void _watch_edits();
    void _on_edit();
    void _refresh_key_state();
    void _store_speech_key(const QString &key);
    // The speech service's part of the page (settings_speech_server.cpp).
    void _show_speech_server(const config::Settings &settings);
    void _edit_speech_server(config::Settings &settings) const;
    // Why the page's custom server cannot be saved; empty when it can, or when the vendor's service is chosen.
    QString _speech_server_problem() const;
    void _store_custom_server_key(const QString &key);
    void _refresh_custom_server_key_state();

    QVariantMap _colors;
    QString _theme_in_force;
    QString _logo;
    QString _device_id;
    QString _initial_theme;
    QString _preview_theme;
    bool _theme_preview_dirty = false;
    QString _active_tab;
    bool _focus_speech_key = false;

    bool _dark_theme = true;
    int _auto_type_delay = 3;
    QString _delay_text;
    QString _typing_mode;
    QString _language;
    QString _polish;
    QString _polish_prompt_text;
    bool _auto_enter = false;
    AppRulesEditor _app_rules;
    bool _auto_minimize = true;
    bool _idle_block_visible = true;
    int _minimize_timeout = 10;
    QString _timeout_text;
    QString _mode;
    QString _source;
    QString _live_retry_limit_text;
    bool _voice_commands_enabled = true;
    QString _command_prefix_text;
    bool _auto_fallback_enabled = true;
    bool _silence_trim_enabled = true;
    bool _always_on_top = true;
    bool _sounds = true;
    bool _start_at_login = false;
    QString _hotkey_text;
    bool _hotkey_hold = false;
    QString _personal_dictionary_text;
    QString _text_replacements_text;
    QString _model_label;
    QStringList _model_labels;
    QString _model_hint;
    QString _speech_key_text;
    QString _key_state_text;
    bool _key_test_running = false;
    QString _speech_service;
    QString _custom_server_url_text;
    QString _custom_server_model_text;
    QString _custom_server_key_text;
    QString _custom_server_key_state;
    bool _custom_server_key_stored = false;
    QString _custom_server_key_being_stored;
    quint64 _custom_server_key_request = 0;
    bool _check_for_updates = true;
    bool _auto_install_updates = true;
    bool _restart_after_update = true;
    bool _send_reliability_events = false;
    QString _status_text;
    QColor _status_color;

    // What the page edits, as the file held it at opening or the last save.
    config::Settings _saved;
    bool _saved_start_at_login = false;
    // A file that could not be read whole is replaced by a save even when nothing was edited.
    bool _file_needs_save = false;
    bool _can_save = false;
    // The key a save handed to the keychain; it no longer counts as an edit while it is being stored.
    QString _key_being_stored;
    // Only the latest look at the keychain is shown: an older one may answer after a newer one.
    quint64 _key_state_request = 0;
};

} // namespace murmex::settings
