#pragma once

#include "speech/context_bias.h"
#include "speech/model_tiers.h"
#include "speech/service_error.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

// One recording to text in a single request to the speech service, plus the key check and temp-file cleanup.
namespace murmex::speech
{

// The name the settings store for Core; it stands for the Core tier, whose newest model is used (model_tiers.h).
inline constexpr const char *DEFAULT_MODEL = "voxtral-mini-2507";
inline constexpr int TIMEOUT_SEC = 60;
// The upload may go TIMEOUT_SEC without a byte moving, however long it takes in all. Once the file is up, the answer
// must come within DEADLINE_BASE_SEC plus DEADLINE_SEC_PER_AUDIO_MINUTE for each minute of the recording: a
// no-progress limit alone would cut off a service still working on a long recording, and let one that keeps sending
// a byte now and then hold the dictation for ever. A healthy service answers a short clip in a few seconds; the base
// leaves room for a slow connection set-up and a busy service. A minute of the recorder's audio (16 kHz, 16-bit mono)
// is about 1.9 MB, some 8 s of upload on a 2 Mbit/s line, and the service's own work on it takes about a second more.
inline constexpr int DEADLINE_BASE_SEC = 45;
inline constexpr int DEADLINE_SEC_PER_AUDIO_MINUTE = 10;
inline constexpr int VALIDATE_TIMEOUT_SEC = 10;
inline constexpr const char *DEFAULT_SPEECH_API_URL = "https://api.mistral.ai";

// Base address of the speech service: MURMEX_SPEECH_API_URL when set, else the vendor's public host.
QString speech_api_url();
QString transcription_url();
QString models_url();

// What may end a transcription before the service has answered.
struct RequestControl {
    // Watched while the request runs: once set, the request is aborted and transcribe() throws.
    const std::atomic<bool> *cancelled = nullptr;
    // The limit for the answer once the file is up; when absent, transcription_deadline() of the recording's length.
    std::optional<std::chrono::milliseconds> deadline;
    // How long the upload may go without a byte moving; TIMEOUT_SEC when absent.
    std::optional<std::chrono::milliseconds> stall_limit;
};

// How long the service may take to answer, once the file is up, for a recording of this many seconds.
std::chrono::seconds transcription_deadline(double audio_seconds);
// Seconds of audio in a WAV file, from its header's byte rate and the file's size; 0 when there is no file. Ogg/Opus
// and FLAC files are measured by their own headers.
double wav_duration_seconds(const QString &path);

inline const QString CANCELLED_MESSAGE = QStringLiteral("Transcription cancelled.");

// A self-hosted or other OpenAI-compatible transcription server, in place of the vendor's service. It gets the
// plain request (model, language, file) and nothing vendor-only; the vendor's key never goes there.
struct CustomServer {
    // What OpenAI clients call the base URL, such as "http://127.0.0.1:8080/v1"; "/audio/transcriptions" is added
    // unless the address already ends with it.
    QString base_url;
    QString model;
    // Sent as a Bearer token only when not empty.
    QString api_key;
};

// Where a custom server's transcription requests go; throws TranscriptionError when the address is unusable.
QString custom_transcription_url(const QString &base_url);

struct TranscriptionResult {
    QString text;
    // The language the service heard, as its two-letter code; "" when it did not say or the caller pinned one.
    QString language;
    // Reliability events the request left: a switch to an older model, hints left out.
    QList<Notice> notices;
};

class TranscriptionClient
{
public:
    // `model` names a tier (model_tiers.h) or one model; `choice` is the process's memory of refused models, a
    // client of its own when absent.
    explicit TranscriptionClient(const QString &api_key = {}, const QString &model = DEFAULT_MODEL,
                                 std::shared_ptr<ModelChoice> choice = {});
    explicit TranscriptionClient(const CustomServer &server);

    // Blocks the calling thread for the upload and the wait. The file's name ending (.ogg, .flac, .wav) gives the
    // content type sent with it. Network failures surface as the HTTP layer's own
    // errors; every other failure, a passed deadline and a cancel among them, is a TranscriptionError.
    // `context_bias` holds the dictionary, which goes to the service as its own hint in the form the model takes
    // (context_bias.h), besides the free-text prompt. A model the service does not know gives way to the next of
    // its tier without the caller seeing it.
    TranscriptionResult transcribe_result(const QString &wav_path, const QString &language = {},
                                          const QString &prompt = {}, const QStringList &context_bias = {},
                                          const RequestControl &control = {}) const;
    // The text of transcribe_result().
    QString transcribe(const QString &wav_path, const QString &language = {}, const QString &prompt = {},
                       const QStringList &context_bias = {}, const RequestControl &control = {}) const;
    bool validate_key() const;

    const QString api_key;
    const QString model;

private:
    struct Attempt;
    Attempt post(const QString &url, const QString &model_id, const QString &wav_path, const QString &language,
                 const QString &prompt, const QStringList &bias, bool vendor, std::chrono::milliseconds deadline,
                 std::chrono::milliseconds stall_limit, const std::atomic<bool> *cancelled) const;

    std::shared_ptr<ModelChoice> _choice;
    std::optional<CustomServer> _custom;
};

void cleanup_temp(const QString &path);

} // namespace murmex::speech
