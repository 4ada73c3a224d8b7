#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>

// One recording to text in a single request to the speech service, plus the key check and temp-file cleanup.
namespace murmex::speech
{

inline constexpr const char *DEFAULT_MODEL = "voxtral-mini-2507";
inline constexpr int TIMEOUT_SEC = 60;
// The whole request, upload and answer, must end within DEADLINE_BASE_SEC plus DEADLINE_SEC_PER_AUDIO_MINUTE for
// each minute of the recording; TIMEOUT_SEC alone lets a service that keeps sending a byte now and then hold the
// dictation for ever. A healthy service answers a short clip in a few seconds; the base leaves room for a slow
// connection set-up and a busy service. A minute of the recorder's audio (16 kHz, 16-bit mono) is about 1.9 MB, some
// 8 s of upload on a 2 Mbit/s line, and the service's own work on it takes about a second more.
inline constexpr int DEADLINE_BASE_SEC = 45;
inline constexpr int DEADLINE_SEC_PER_AUDIO_MINUTE = 10;
inline constexpr int VALIDATE_TIMEOUT_SEC = 10;
inline constexpr const char *DEFAULT_SPEECH_API_URL = "https://api.mistral.ai";
// The service takes at most this many vocabulary words.
inline constexpr int CONTEXT_BIAS_LIMIT = 100;

// A transcription failure whose message is meant for the user and shown unchanged.
class TranscriptionError : public std::runtime_error
{
public:
    explicit TranscriptionError(const QString &message, int status = 0)
        : std::runtime_error(message.toStdString())
        , status(status)
    {
    }
    QString message() const { return QString::fromStdString(what()); }
    // The service's HTTP status when it answered with an error, else 0.
    int status;
};

// Base address of the speech service: MURMEX_SPEECH_API_URL when set, else the vendor's public host.
QString speech_api_url();
QString transcription_url();
QString models_url();

// What may end a transcription before the service has answered.
struct RequestControl {
    // Watched while the request runs: once set, the request is aborted and transcribe() throws.
    const std::atomic<bool> *cancelled = nullptr;
    // The limit for the whole request; when absent, transcription_deadline() of the recording's length.
    std::optional<std::chrono::milliseconds> deadline;
};

// How long a whole transcription request may take for a recording of this many seconds.
std::chrono::seconds transcription_deadline(double audio_seconds);
// Seconds of audio in a WAV file, from its header's byte rate and the file's size; 0 when there is no file. Ogg/Opus
// and FLAC files are measured by their own headers.
double wav_duration_seconds(const QString &path);

inline const QString CANCELLED_MESSAGE = QStringLiteral("Transcription cancelled.");

class TranscriptionClient
{
public:
    explicit TranscriptionClient(const QString &api_key = {}, const QString &model = DEFAULT_MODEL);

    // Blocks the calling thread for the upload and the wait. The file's name ending (.ogg, .flac, .wav) gives the
    // content type sent with it. Network failures surface as the HTTP layer's own
    // errors; every other failure, a passed deadline and a cancel among them, is a TranscriptionError.
    // `context_bias` holds vocabulary terms; those that are one word each go to the service as its own hint,
    // besides the free-text prompt.
    QString transcribe(const QString &wav_path, const QString &language = {}, const QString &prompt = {},
                       const QStringList &context_bias = {}, const RequestControl &control = {}) const;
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
