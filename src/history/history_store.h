#pragma once

#include "history/dictation.h"
#include "history/retention.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <functional>
#include <memory>
#include <optional>

namespace murmex::history
{

class HistoryDatabase;

// The dictation history, history.sqlite3 in the data folder, for the UI thread. Every call returns at once: the
// database is only touched by the store's own worker thread, in the order of the calls, and answers are posted
// back to the thread of the object passed as `context` (dropped when that object is gone).
class HistoryStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool available READ available NOTIFY opened)
    Q_PROPERTY(QString moved_aside READ moved_aside NOTIFY opened)

public:
    // A handle for one recording, valid at once: the row it stands for is written by the worker.
    using Ticket = qint64;
    template<typename T> using Answer = std::function<void(T)>;

    // The folder defaults to the data folder of the settings.
    explicit HistoryStore(const QString &folder = {}, QObject *parent = nullptr);
    // Finishes every write handed over before it.
    ~HistoryStore() override;

    QString path() const;
    // Where recordings waiting for their text are kept: owner-only, beside the database.
    QString recordings_folder() const;
    // Known once opened() has been emitted: false when not even a new database could be started; writes are then
    // dropped and reads answer empty.
    bool available() const;
    // Where an unreadable database was moved; empty when none was.
    QString moved_aside() const;

    // The retention rules run when a policy is set and after each dictation finishes; not before one is set.
    void set_retention(const RetentionPolicy &policy);

    // `row`, when given, is told the new row's id (0 when it could not be written).
    Ticket begin(const DictationStart &start, QObject *context = nullptr, Answer<qint64> row = {});
    void change(Ticket ticket, const DictationChange &change);
    // Records the outcome; the retention rules run after it.
    void finish(Ticket ticket, Status status, const DictationChange &change = {});
    // The same for a row known by its id, such as one from an earlier run that is sent again.
    void change_row(qint64 id, const DictationChange &change);
    void finish_row(qint64 id, Status status, const DictationChange &change = {});

    void list(const QString &search, QObject *context, Answer<Dictations> answer);
    void newest_waiting(QObject *context, Answer<std::optional<Dictation>> answer);
    void find(qint64 id, QObject *context, Answer<std::optional<Dictation>> answer);
    void remove(qint64 id);
    void clear();

    // Answers once every call before it has been carried out.
    void settle(QObject *context, Answer<bool> answer);

signals:
    // The database is open (or could not be started); emitted once.
    void opened();
    // Rows changed: lists shown elsewhere are out of date.
    void changed();
    // Kept audio exceeds the disk cap and all that is left waits for its text; emitted when this starts to be so.
    void over_cap(qint64 audio_bytes, qint64 cap_bytes);

private:
    struct Worker;

    void _post(std::function<void(Worker &)> job);
    void _finish(Worker &worker, qint64 id, Status status, const DictationChange &change);
    void _retain(Worker &worker);

    QString _folder;
    QThread _thread;
    std::shared_ptr<Worker> _worker;
    QObject *_runner = nullptr;
    Ticket _next_ticket = 1;
    bool _available = false;
    QString _moved_aside;
};

} // namespace murmex::history
