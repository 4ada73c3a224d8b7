/*
 * Moves the speech service choice between the stored settings and the window's fields, checks it
 * before a save, and keeps the custom server's key in the keychain. _show_speech_server fills the
 * fields when the window is built, _edit_speech_server writes them back into a Settings value, and
 * on_save stops if _speech_server_problem returns a text. Key work runs on detached threads that
 * report through post_to_ui, where the window is checked before it is used. After each store
 * attempt the key's state is read again.
 */
#include "settings/settings_window.h"

#include "core/speech_key_store.h"
#include "settings/ui_post.h"
#include "speech/service_error.h"
#include "speech/transcriber.h"

#include <QPointer>
#include <thread>

// The speech service choice: the vendor's, or a self-hosted or other OpenAI-compatible server with its address,
// model and optional key. The key goes to its own keychain entry on a thread of its own, never into config.json.
namespace murmex::settings
{

namespace
{

const QString MISTRAL = QStringLiteral("Mistral");
const QString CUSTOM_SERVER = QStringLiteral("Custom server");

} // namespace

QStringList SettingsWindow::speech_service_labels() const
{
    // The labels double as the value held in _speech_service and are compared as text, so a
    // changed label must come from these same constants.
    return { MISTRAL, CUSTOM_SERVER };
}

QString SettingsWindow::speech_service_note() const
{
    if (_speech_service != CUSTOM_SERVER
        || _mode.trimmed().compare(config::name_of(config::Mode::live), Qt::CaseInsensitive) != 0)
        return {};
    return QStringLiteral("Live needs the Mistral service: with a custom server, every dictation uses Batch.");
}

void SettingsWindow::_show_speech_server(const config::Settings &settings)
{
    _speech_service = settings.speech_service == config::SpeechService::custom ? CUSTOM_SERVER : MISTRAL;
    _custom_server_url_text = settings.custom_server_url.trimmed();
    _custom_server_model_text = settings.custom_server_model.trimmed();
    // The note is worked out from the service and the mode, so a change of either has to announce
    // it. Each call of this method would add the connections again; the constructor calls it once.
    for (const auto changed : { &SettingsWindow::speech_service_changed, &SettingsWindow::mode_changed })
        connect(this, changed, this, &SettingsWindow::speech_service_note_changed);
    _refresh_custom_server_key_state();
}

void SettingsWindow::_edit_speech_server(config::Settings &settings) const
{
    // Any label other than CUSTOM_SERVER is stored as the Mistral service. The address and model
    // are kept either way, so switching back finds them.
    settings.speech_service
        = _speech_service == CUSTOM_SERVER ? config::SpeechService::custom : config::SpeechService::mistral;
    settings.custom_server_url = _custom_server_url_text.trimmed();
    settings.custom_server_model = _custom_server_model_text.trimmed();
}

QString SettingsWindow::_speech_server_problem() const
{
    if (_speech_service != CUSTOM_SERVER)
        return {};
    // Called only for its exception: the resulting address is dropped, and a throw means that the
    // typed text cannot be used.
    try {
        speech::custom_transcription_url(_custom_server_url_text);
    } catch (const speech::TranscriptionError &) {
        return QStringLiteral("The server address must start with http:// or https:// and name a host, such as "
                              "http://127.0.0.1:8080/v1.");
    }
    if (_custom_server_model_text.trimmed().isEmpty())
        return QStringLiteral("Enter the model name the server expects.");
    return {};
}

void SettingsWindow::_store_custom_server_key(const QString &key)
{
    std::thread([self = QPointer<SettingsWindow>(this), key] {
        const QString error = SpeechKeyStore::write_custom_server_key(key);
        post_to_ui([self, key, error] {
            if (!self)
                return;
            // Cleared before _on_edit, so that a key that failed to store counts as unsaved again.
            self->_custom_server_key_being_stored.clear();
            if (error.isEmpty()) {
                // The field may have changed while the thread ran. If "abc" was stored and the
                // field now reads "abcd", the text stays and still counts as unsaved.
                if (self->_custom_server_key_text.trimmed() == key) {
                    self->_custom_server_key_text.clear();
                    emit self->custom_server_key_text_changed();
                }
            } else {
                // A typed key stays in its field, unsaved, for another try.
                self->_on_edit();
                self->_show_snack(
                    QStringLiteral("Unable to store the server key in the system keychain (%1).").arg(error));
            }
            self->_refresh_custom_server_key_state();
            emit self->key_work_finished();
        });
    }).detach();
}

void SettingsWindow::forget_custom_server_key()
{
    // An empty key takes the same path as a typed one. Text waiting in the field differs from it
    // and so is not cleared.
    _store_custom_server_key(QString());
}

void SettingsWindow::_refresh_custom_server_key_state()
{
    // Has its own counter, apart from _key_state_request, so refreshing one key's state never
    // discards the answer about the other.
    const quint64 request = ++_custom_server_key_request;
    std::thread([self = QPointer<SettingsWindow>(this), request] {
        const SpeechKey stored = SpeechKeyStore::read_custom_server_key();
        QString text;
        if (!stored.error.isEmpty())
            text = QStringLiteral("System keychain unavailable (%1); the server gets no key.").arg(stored.error);
        else if (!stored.key.isEmpty())
            text = QStringLiteral("A key for this server is stored in the system keychain.");
        else
            text = QStringLiteral("No key stored; many local servers need none.");
        // Reduced to a flag here, so the callback carries no copy of the key itself.
        const bool has_key = !stored.key.isEmpty();
        post_to_ui([self, request, text, has_key] {
            if (!self || request != self->_custom_server_key_request)
                return;
            self->_custom_server_key_state = text;
            self->_custom_server_key_stored = has_key;
            emit self->custom_server_key_state_changed();
        });
    }).detach();
}

} // namespace murmex::settings
