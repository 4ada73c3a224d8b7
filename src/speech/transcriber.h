#pragma once

#include <QString>
#include <QStringList>
#include <stdexcept>

// One recording to text in a single request to the speech service, plus the key check and temp-file cleanup.
namespace murmex::speech
{

inline constexpr const char *DEFAULT_MODEL = "voxtral-mini-2507";
inline constexpr int TIMEOUT_SEC = 60;
inline constexpr int VALIDATE_TIMEOUT_SEC = 10;
inline constexpr const char *DEFAULT_SPEECH_API_URL = "https://api.mistral.ai";
// The service takes at most this many vocabulary words.
inline constexpr int CONTEXT_BIAS_LIMIT = 100;

// A transcription failure whose message is meant for the user and shown unchanged.
class TranscriptionError : public std::runtime_error
{
public:
    explicit TranscriptionError(const QString &message)
        : std::runtime_error(message.toStdString())
    {
    }
    QString message() const { return QString::fromStdString(what()); }
};

// Base address of the speech service: MURMEX_SPEECH_API_URL when set, else the vendor's public host.
QString speech_api_url();
QString transcription_url();
QString models_url();

class TranscriptionClient
{
public:
    explicit TranscriptionClient(const QString &api_key = {}, const QString &model = DEFAULT_MODEL);

    // Blocks the calling thread for the upload and the wait. Network failures surface as the HTTP layer's own
    // errors; every other failure is a TranscriptionError. `context_bias` holds vocabulary terms; those that are
    // one word each go to the service as its own hint, besides the free-text prompt.
    QString transcribe(const QString &wav_path, const QString &language = {}, const QString &prompt = {},
                       const QStringList &context_bias = {}) const;
    bool validate_key() const;

    const QString api_key;
    const QString model;
};

// The terms the service accepts as vocabulary words, in order: trimmed, one word without commas each, no
// repeats, at most CONTEXT_BIAS_LIMIT.
QStringList context_bias_terms(const QStringList &terms);

// The message of a non-200 answer, without the "API error [status]: " prefix.
QString _error_message(int status, const QByteArray &body);

void cleanup_temp(const QString &path);

} // namespace murmex::speech
