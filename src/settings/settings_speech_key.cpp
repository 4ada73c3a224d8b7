/*
 * Runs the speech key's slow work on detached threads: writing it to the keychain, finding out
 * where a key comes from, and trying it against the service. A worker uses only values copied in
 * when it starts, never the window's members, and passes its result to post_to_ui. The callback
 * there first checks the QPointer, since the window may have been destroyed while the thread ran,
 * and only then changes members and emits signals. A successful store starts a state refresh, so
 * the text about the key follows the keychain.
 */
#include "settings/settings_window.h"

#include "core/speech_key_store.h"
#include "settings/ui_post.h"
#include "speech/transcriber.h"

#include <QPointer>
#include <thread>

// The speech key's keychain work and its check with the speech service, each on a thread of its own.
namespace murmex::settings
{

namespace
{

const QString SUCCESS = QStringLiteral("SUCCESS");
const QString MUTED = QStringLiteral("MUTED");

} // namespace

void SettingsWindow::_store_speech_key(const QString &key)
{
    std::thread([self = QPointer<SettingsWindow>(this), key] {
        const QString error = SpeechKeyStore::write_keychain(key);
        post_to_ui([self, error] {
            if (!self)
                return;
            // This must be cleared before _on_edit below: _unsaved_changes ignores a typed key
            // equal to it, so a key that failed to store would not count as unsaved.
            self->_key_being_stored.clear();
            if (error.isEmpty()) {
                self->_speech_key_text.clear();
                emit self->speech_key_text_changed();
                self->_refresh_key_state();
            } else {
                // The typed key stays in its field, unsaved, for another try.
                self->_on_edit();
                self->_show_snack(QStringLiteral("Unable to store the speech key in the system keychain (%1). Set "
                                                 "the MISTRAL_API_KEY environment variable instead.")
                                      .arg(error));
            }
            emit self->key_work_finished();
        });
    }).detach();
}

void SettingsWindow::_refresh_key_state()
{
    // Numbers the request so that only the newest answer is shown. If request 1 is still reading
    // the keychain when a store starts request 2, the late answer of 1 finds 1 != 2 and is
    // dropped.
    const quint64 request = ++_key_state_request;
    std::thread([self = QPointer<SettingsWindow>(this), request] {
        QString text;
        // A key in the environment decides the text alone; the keychain is not read then.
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
        post_to_ui([self, request, text] {
            if (!self || request != self->_key_state_request)
                return;
            self->_key_state_text = text;
            emit self->key_state_text_changed();
        });
    }).detach();
}

void SettingsWindow::test_speech_key()
{
    // One test at a time. The flag is reset only in the callback, so each path through the worker
    // has to reach post_to_ui.
    if (_key_test_running)
        return;
    _key_test_running = true;
    emit key_test_running_changed();
    set_status(QStringLiteral("Testing speech key..."), color(MUTED));
    std::thread([self = QPointer<SettingsWindow>(this), typed = _speech_key_text.trimmed()] {
        QString key = typed;
        QString problem;
        // A typed key is tested as it stands, before any save. Only an empty or blank field falls
        // back to the key that resolve() finds.
        if (key.isEmpty()) {
            const SpeechKey stored = SpeechKeyStore::resolve();
            key = stored.key;
            if (!stored.error.isEmpty())
                problem = QStringLiteral("System keychain unavailable (%1). Set MISTRAL_API_KEY instead.")
                              .arg(stored.error);
            else if (key.isEmpty())
                problem = MISSING_SPEECH_KEY_MESSAGE;
        }
        // The && keeps the client from being created and the service from being asked once a
        // problem is known.
        const bool valid = problem.isEmpty() && speech::TranscriptionClient(key).validate_key();
        post_to_ui([self, problem, valid] {
            if (!self)
                return;
            self->_key_test_running = false;
            emit self->key_test_running_changed();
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

} // namespace murmex::settings
