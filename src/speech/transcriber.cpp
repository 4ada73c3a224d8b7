/*
 * Sends one recording as a multipart form and blocks until there is a transcript or a failure.
 * transcribe_result() derives the answer deadline from the audio length and calls post() in a
 * loop, moving to another model while the service refuses the current one as unknown. post() runs
 * a local event loop in wait_for(), which aborts the reply on a cancel, a stall or a passed
 * deadline. Refused models are remembered in `_choice`, which may be shared between clients; a
 * client for a custom server has none and skips that path.
 */
#include "speech/transcriber.h"
#include "audio/upload_file.h"
#include "core/outside_json.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcessEnvironment>
#include <QTimer>
#include <QtEndian>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>

namespace murmex::speech
{

using Json = nlohmann::ordered_json;

namespace
{

QString text_of(const Json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
}

// A server may echo what it was sent; the key must never reach a message the user sees or a log.
QString without_key(QString message, const QString &api_key)
{
    // Replacing an empty string would insert the asterisks between all the characters of the
    // message.
    if (!api_key.isEmpty())
        message.replace(api_key, QStringLiteral("***"));
    return message;
}

QNetworkRequest authorised_request(const QString &url, const QString &api_key, std::chrono::milliseconds timeout)
{
    QNetworkRequest request { QUrl(url) };
    if (!api_key.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + api_key.toUtf8());
    request.setRawHeader("Accept", "application/json");
    // An inactivity limit: it bounds the connection and every wait for data, not the whole upload. None when zero:
    // the caller then keeps its own limits.
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    return request;
}

// Has no limit of its own: the request must carry a transfer timeout, as the one from
// validate_key() does. The check for a finished reply comes first because a `finished` signal
// already sent would never end the loop.
void wait_for(QNetworkReply *reply)
{
    if (reply->isFinished())
        return;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
}

// The recorder's own format, for a file whose header says nothing usable: 16 kHz, 16-bit mono.
constexpr double FALLBACK_BYTES_PER_SECOND = 32000.0;
constexpr qint64 WAV_HEADER_BYTES = 44;
// How often a running request looks at its cancel flag. The flag is set on another thread; looking at it here keeps
// the reply on the thread that owns it.
constexpr std::chrono::milliseconds CANCEL_POLL { 50 };

// `answered` means only that the reply finished by itself, which includes a failed connection;
// post() tells the two apart by the HTTP status. The other three become a TranscriptionError.
enum class Ending { answered, timed_out, stalled, cancelled };

// Waits for the reply, aborting it when the flag is set or a limit runs out. While the file goes up, the limit is
// `stall_limit` without a byte moving: a long recording on a slow link is never cut off while it still moves. Once
// it is up (or the service answers), the service gets `deadline` for its answer, however it sends it.
Ending wait_for(QNetworkReply *reply, std::chrono::milliseconds deadline, std::chrono::milliseconds stall_limit,
                const std::atomic<bool> *cancelled)
{
    if (reply->isFinished())
        return Ending::answered;
    // Made before the timers: on a thread that Qt did not start, such as the Batch worker, the loop brings the event
    // dispatcher that timers need.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    Ending ending = Ending::answered;
    // abort() makes the reply emit `finished`, which ends the loop. Once the reply is finished, a
    // timer that fires late can't overwrite the recorded ending.
    const auto stop = [&](Ending why) {
        if (reply->isFinished())
            return;
        ending = why;
        reply->abort();
    };
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&] { stop(Ending::timed_out); });
    QTimer stalled;
    stalled.setSingleShot(true);
    QObject::connect(&stalled, &QTimer::timeout, [&] { stop(Ending::stalled); });
    // Started before any progress report, so the stall limit covers the connection set-up too.
    stalled.start(stall_limit);
    const auto answer_awaited = [&] {
        stalled.stop();
        // Several signals lead here; only the first starts the deadline, so later ones can't push
        // it back.
        if (!limit.isActive())
            limit.start(deadline);
    };
    QObject::connect(reply, &QNetworkReply::uploadProgress, [&](qint64 sent, qint64 total) {
        // An unknown total is reported as -1, which `sent` would always reach; the test for a
        // positive total keeps that from starting the deadline early.
        if (total > 0 && sent >= total)
            answer_awaited();
        else if (!limit.isActive())
            stalled.start(stall_limit);
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, answer_awaited);
    QTimer poll;
    if (cancelled) {
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (*cancelled)
                stop(Ending::cancelled);
        });
        poll.start(CANCEL_POLL);
    }
    if (!reply->isFinished())
        loop.exec();
    return ending;
}

QHttpPart text_part(const QByteArray &name, const QString &value)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"" + name + "\"");
    part.setBody(value.toUtf8());
    return part;
}

QByteArray quoted_file_name(const QString &name)
{
    QByteArray bytes = name.toUtf8();
    // Backslashes are doubled first, or those added before quotes would be doubled as well. Line
    // breaks become spaces because they would end the header line the name stands in.
    bytes.replace('\\', "\\\\").replace('"', "\\\"").replace('\r', ' ').replace('\n', ' ');
    return bytes;
}

} // namespace

QString speech_api_url()
{
    QString base = QProcessEnvironment::systemEnvironment().value(QStringLiteral("MURMEX_SPEECH_API_URL")).trimmed();
    if (base.isEmpty())
        base = QString::fromLatin1(DEFAULT_SPEECH_API_URL);
    // The callers append paths that begin with a slash, so trailing ones would be doubled.
    while (base.endsWith(u'/'))
        base.chop(1);
    return base;
}

QString transcription_url()
{
    return speech_api_url() + QStringLiteral("/v1/audio/transcriptions");
}

QString models_url()
{
    return speech_api_url() + QStringLiteral("/v1/models");
}

QString custom_transcription_url(const QString &base_url)
{
    QString base = base_url.trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    const QUrl url(base);
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        throw TranscriptionError(QStringLiteral("Invalid transcription server address: ") + base_url);
    const QString path = QStringLiteral("/audio/transcriptions");
    return base.endsWith(path) ? base : base + path;
}

TranscriptionClient::TranscriptionClient(const QString &api_key, const QString &model,
                                         std::shared_ptr<ModelChoice> choice)
    : api_key(api_key)
    , model(model)
    , _choice(choice ? std::move(choice) : std::make_shared<ModelChoice>())
{
    // The default argument is an empty key, so a client built without arguments throws here.
    if (api_key.isEmpty())
        throw TranscriptionError(QStringLiteral("No transcription credentials available."));
}

// Leaves `_choice` null, so code that uses it must first make sure that `_custom` is empty.
TranscriptionClient::TranscriptionClient(const CustomServer &server)
    : api_key(server.api_key.trimmed())
    , model(server.model.trimmed())
    , _custom(server)
{
    // Called only for its exception: a bad address fails at construction, not at the first
    // recording. The address itself is built again for each transcription.
    custom_transcription_url(server.base_url);
    if (model.isEmpty())
        throw TranscriptionError(QStringLiteral("No model name for the transcription server."));
}

// Rounded up to whole seconds: 90 s of audio is 1.5 minutes and gives 45 + 15 = 60 s, 61 s gives
// 45 + 11 = 56 s. A zero or negative length leaves the base of 45 s.
std::chrono::seconds transcription_deadline(double audio_seconds)
{
    const double minutes = audio_seconds > 0 ? audio_seconds / 60.0 : 0.0;
    return std::chrono::seconds(DEADLINE_BASE_SEC
                                + static_cast<long long>(std::ceil(minutes * DEADLINE_SEC_PER_AUDIO_MINUTE)));
}

double wav_duration_seconds(const QString &path)
{
    if (const std::optional<double> seconds = audio::upload_duration_seconds(path))
        return *seconds;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0.0;
    const QByteArray header = file.read(WAV_HEADER_BYTES);
    const qint64 size = file.size();
    if (header.size() == WAV_HEADER_BYTES && header.startsWith("RIFF") && header.mid(8, 4) == "WAVE") {
        // Offset 28 holds the byte rate when the format chunk directly follows the RIFF header. At
        // 32000 bytes per second, a file of 1,920,044 bytes counts as 60 s.
        const quint32 byte_rate = qFromLittleEndian<quint32>(header.constData() + 28);
        if (byte_rate > 0)
            return double(size - WAV_HEADER_BYTES) / byte_rate;
    }
    // Also reached by files shorter than a header. The result only needs to be good enough to set
    // a deadline and to size the hints.
    return double(size) / FALLBACK_BYTES_PER_SECOND;
}

// An HTTP answer of whatever status, so that the caller can decide between another model, an error
// and a result.
struct TranscriptionClient::Attempt {
    int status = 0;
    QByteArray body;
};

TranscriptionClient::Attempt TranscriptionClient::post(const QString &url, const QString &model_id,
                                                       const QString &wav_path, const QString &language,
                                                       const QString &prompt, const QStringList &bias, bool vendor,
                                                       std::chrono::milliseconds deadline,
                                                       std::chrono::milliseconds stall_limit,
                                                       const std::atomic<bool> *cancelled) const
{
    // The order of these locals matters: they are destroyed in reverse, so the reply goes before
    // the form and the file it reads from. The file is opened anew on each call, so another
    // attempt starts at its first byte.
    QNetworkAccessManager network;
    auto file = std::make_unique<QFile>(wav_path);
    if (!file->open(QIODevice::ReadOnly))
        throw TranscriptionError(QStringLiteral("Audio file not found: ") + wav_path);

    QHttpMultiPart form(QHttpMultiPart::FormDataType);
    form.append(text_part("model", model_id));
    if (!language.isEmpty())
        form.append(text_part("language", language));
    if (vendor) {
        if (!prompt.isEmpty())
            form.append(text_part("prompt", prompt));
        // The service's own vocabulary hint: one part per entry.
        for (const QString &term : bias)
            form.append(text_part("context_bias", term));
        // Newer models name the language they heard only when asked.
        if (language.isEmpty() && is_third_generation(model_id))
            form.append(text_part("return_language", QStringLiteral("true")));
    }
    QHttpPart file_part;
    file_part.setHeader(QNetworkRequest::ContentDispositionHeader,
                        "form-data; name=\"file\"; filename=\"" + quoted_file_name(QFileInfo(wav_path).fileName())
                            + "\"");
    file_part.setHeader(
        QNetworkRequest::ContentTypeHeader,
        audio::upload_content_type(audio::upload_format_of(wav_path).value_or(audio::UploadFormat::wav)));
    // The body is read from the device during the upload and the part does not own it, so the file
    // must stay open until wait_for() returns.
    file_part.setBodyDevice(file.get());
    form.append(file_part);

    std::unique_ptr<QNetworkReply> reply(network.post(authorised_request(url, api_key, {}), &form));
    const Ending ending = wait_for(reply.get(), deadline, stall_limit, cancelled);
    file->close();

    if (ending == Ending::cancelled)
        throw TranscriptionError(CANCELLED_MESSAGE);
    if (ending == Ending::stalled)
        throw TranscriptionError(QStringLiteral("Speech service timeout: the upload made no progress for %1 s.")
                                     .arg((stall_limit.count() + 999) / 1000));
    if (ending == Ending::timed_out)
        throw TranscriptionError(QStringLiteral("Speech service timeout: the transcript did not arrive within %1 s.")
                                     .arg((deadline.count() + 999) / 1000));
    Attempt attempt;
    attempt.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // No status means that no HTTP answer came, as with a refused connection. This is a plain
    // runtime_error, so handlers for TranscriptionError don't catch it.
    if (attempt.status == 0)
        throw std::runtime_error(without_key(reply->errorString(), api_key).toStdString());
    attempt.body = reply->readAll();
    return attempt;
}

TranscriptionResult TranscriptionClient::transcribe_result(const QString &wav_path, const QString &language,
                                                           const QString &prompt, const QStringList &context_bias,
                                                           const RequestControl &control) const
{
    if (wav_path.isEmpty() || !QFileInfo(wav_path).isFile())
        throw TranscriptionError(QStringLiteral("Audio file not found: ") + wav_path);
    // Spares the upload when the cancel came before the request; from here on wait_for() watches
    // the flag.
    if (control.cancelled && *control.cancelled)
        throw TranscriptionError(CANCELLED_MESSAGE);
    const double audio_seconds = wav_duration_seconds(wav_path);
    // Worked out once, but each attempt gets the full time, because post() starts its own timers.
    const std::chrono::milliseconds deadline = control.deadline.value_or(transcription_deadline(audio_seconds));

    TranscriptionResult result;
    const bool vendor = !_custom;
    const QString url = vendor ? transcription_url() : custom_transcription_url(_custom->base_url);
    // With no candidates, the configured name is sent as it stands.
    QString model_id = vendor ? _choice->candidates(model).value(0, model) : model;
    Attempt attempt;
    for (;;) {
        // Chosen again for each attempt because the hints depend on the model. Their notice is
        // added only after the loop's `continue`, so hints dropped for a refused model are not
        // reported.
        const BiasEntries bias
            = vendor ? context_bias_for(model_id, context_bias, audio_seconds, prompt) : BiasEntries {};
        attempt = post(url, model_id, wav_path, language, prompt, bias.entries, vendor,
                       std::max(deadline, std::chrono::milliseconds(1)),
                       control.stall_limit.value_or(std::chrono::seconds(TIMEOUT_SEC)), control.cancelled);
        // Only an unknown model leads to another attempt; other failures leave the loop and are
        // thrown below. The loop also ends when refuse() names no further model.
        if (vendor && attempt.status != 200
            && failure_kind(attempt.status, attempt.body) == FailureKind::unknown_model) {
            Notice moved;
            const QString next = _choice->refuse(model, model_id, &moved);
            if (!moved.event_type.isEmpty())
                result.notices << moved;
            if (!next.isEmpty()) {
                model_id = next;
                continue;
            }
        }
        if (!bias.dropped.event_type.isEmpty())
            result.notices << bias.dropped;
        break;
    }

    // The exception carries the kind so that a caller such as send_upload() can react to a refused
    // format. Notices gathered so far are lost with it.
    if (attempt.status != 200)
        throw TranscriptionError(QStringLiteral("API error [%1]: %2")
                                     .arg(attempt.status)
                                     .arg(without_key(_error_message(attempt.status, attempt.body), api_key)),
                                 failure_kind(attempt.status, attempt.body));

    // A parser's message may quote the body, and with it a transcript: it never reaches the user or a log.
    const QByteArray &body = attempt.body;
    const Json answer = core::parse_outside_json<Json>(body.constData(), body.constData() + body.size());
    if (answer.is_discarded())
        throw TranscriptionError(QStringLiteral("The speech service sent an answer that could not be read."));
    // Valid JSON of another type counts as an empty transcript, and the notices are still
    // returned.
    if (!answer.is_object())
        return result;
    // A null text is left out here because text_of() would turn it into the word "null".
    if (answer.contains("text") && !answer["text"].is_null())
        result.text = text_of(answer["text"]).trimmed();
    // A pinned language is the caller's own; only one the service heard is news.
    if (language.isEmpty() && answer.contains("language") && answer["language"].is_string())
        result.language = QString::fromStdString(answer["language"].get<std::string>()).trimmed().toLower();
    return result;
}

QString TranscriptionClient::transcribe(const QString &wav_path, const QString &language, const QString &prompt,
                                        const QStringList &context_bias, const RequestControl &control) const
{
    return transcribe_result(wav_path, language, prompt, context_bias, control).text;
}

// False covers a rejected key, a timeout and an unreachable service alike, since without an HTTP
// answer the status reads as 0.
bool TranscriptionClient::validate_key() const
{
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(
        network.get(authorised_request(models_url(), api_key, std::chrono::seconds(VALIDATE_TIMEOUT_SEC))));
    wait_for(reply.get());
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
}

// An empty path or a missing file is ignored, and a failed removal is not reported.
void cleanup_temp(const QString &path)
{
    if (path.isEmpty())
        return;
    QFile file(path);
    if (file.exists())
        file.remove();
}

} // namespace murmex::speech
