#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// One dictation as the history keeps it.
namespace murmex::history
{

// `interrupted` is what a row says until it is finished, so a crash or a kill leaves it there.
enum class Status { delivered, clipboard, failed, interrupted, cancelled };

QString status_text(Status status);
std::optional<Status> status_of(const QString &text);
// Whether a dictation of this status still waits for its text: its audio is kept until a retry.
bool waits_for_text(Status status);

struct Dictation {
    qint64 id = 0;
    QDateTime started_at;
    QDateTime finished_at;
    QString mode;
    QString source;
    qint64 duration_ms = 0;
    Status status = Status::interrupted;
    QString raw_text;
    QString text;
    QString error;
    QString audio_path;
    QString target_app;
};
using Dictations = QList<Dictation>;

// What a recording knows when it starts.
struct DictationStart {
    QString mode;
    QString source;
    QString target_app;
    QString audio_path;
};

// The fields a step changes; the others stay as they are.
struct DictationChange {
    std::optional<qint64> duration_ms;
    std::optional<QString> raw_text;
    std::optional<QString> text;
    std::optional<QString> error;
    std::optional<QString> audio_path;
    std::optional<QString> target_app;
};

} // namespace murmex::history
