/*
 * Turns the key store's answer into either a trimmed, non-empty key or a SpeechKeyError with text
 * for the user.
 */
#include "widget/speech_key_provider.h"

#include "core/speech_key_store.h"

namespace murmex::widget
{

QString provide_speech_key()
{
    const SpeechKey found = SpeechKeyStore::resolve();
    const QString key = found.key.trimmed();
    // A store error matters only when no key came back with it.
    if (key.isEmpty() && !found.error.isEmpty())
        throw SpeechKeyError(QStringLiteral("System keychain unavailable (%1). Set MISTRAL_API_KEY instead.")
                                 .arg(found.error)
                                 .toStdString());
    if (key.isEmpty())
        throw SpeechKeyError(MISSING_SPEECH_KEY_MESSAGE.toStdString());
    return key;
}

} // namespace murmex::widget
