#pragma once

#include <QString>

// Where the speech-service key comes from: MISTRAL_API_KEY first, then the system keychain, which the settings
// window fills. The key itself is never logged, shown or put into an error text.
namespace murmex
{

inline const QString KEYCHAIN_SERVICE = QStringLiteral("Murmex");
inline const QString KEYCHAIN_ENTRY = QStringLiteral("speech-api-key");
// The key of a self-hosted or other OpenAI-compatible transcription server: an entry of its own, so the vendor's
// key never goes to that server and that server's key never to the vendor.
inline const QString CUSTOM_SERVER_KEYCHAIN_ENTRY = QStringLiteral("custom-speech-server-key");
inline const QString SPEECH_KEY_VARIABLE = QStringLiteral("MISTRAL_API_KEY");
inline const QString MISSING_SPEECH_KEY_MESSAGE
    = QStringLiteral("No speech API key. Enter one in Settings > System > Runtime, or set MISTRAL_API_KEY.");

// Added to --settings: the window opens on the speech key field.
inline const QString SPEECH_KEY_OPTION = QStringLiteral("--speech-key");

// How long a keychain call may take before it counts as failed: a locked or stalled secret service must not
// leave the caller waiting.
constexpr int KEYCHAIN_WAIT_SECONDS = 5;

enum class KeyOrigin { None, Environment, Keychain };

struct SpeechKey {
    QString key;
    KeyOrigin origin = KeyOrigin::None;
    // Why the keychain could not be read; empty when it answered (with or without a key).
    QString error;
};

// The keychain calls wait for the system's secret service: call them from worker threads, never the UI thread.
class SpeechKeyStore
{
public:
    // MISTRAL_API_KEY trimmed; empty when unset or blank.
    static QString environment_key();
    // Waits at most KEYCHAIN_WAIT_SECONDS; a keychain that does not answer in time is an error.
    static SpeechKey read_keychain();
    // Empty on success, else the keychain's reason.
    static QString write_keychain(const QString &key);
    // The provider order: environment, then keychain.
    static SpeechKey resolve();
    // The custom server's key, from its own entry only; none is a valid answer, as such servers often need none.
    static SpeechKey read_custom_server_key();
    // An empty key removes the entry. Empty on success, else the keychain's reason.
    static QString write_custom_server_key(const QString &key);
};

} // namespace murmex
