#pragma once

#include <QByteArray>
#include <QString>
#include <stdexcept>

// A failure answer of the speech service, read into words for the user and a kind the caller can act on.
namespace murmex::speech
{

enum class FailureKind {
    other,
    // The service does not know the model (400 "Invalid model: ..."): an older model of the tier may do.
    unknown_model,
    // The recording and the hints do not fit the model's window: the recording itself is fine and worth keeping.
    recording_too_long,
    // The service does not take the upload's audio format (415, or a 400/422 about the format): another may do.
    format_refused,
};

// A transcription failure whose message is meant for the user and shown unchanged.
class TranscriptionError : public std::runtime_error
{
public:
    explicit TranscriptionError(const QString &message, FailureKind kind = FailureKind::other)
        : std::runtime_error(message.toStdString())
        , _kind(kind)
    {
    }
    QString message() const { return QString::fromStdString(what()); }
    FailureKind kind() const { return _kind; }

private:
    FailureKind _kind;
};

inline const QString RECORDING_TOO_LONG_MESSAGE
    = QStringLiteral("The recording is too long for the speech service to transcribe in one request.");

// The message of a non-200 answer, without the "API error [status]: " prefix.
QString _error_message(int status, const QByteArray &body);
// What a non-200 answer is about.
FailureKind failure_kind(int status, const QByteArray &body);

} // namespace murmex::speech
