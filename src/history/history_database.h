#pragma once

#include "history/dictation.h"
#include "history/retention.h"

#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <optional>

namespace murmex::history
{

// The database file history.sqlite3 in one folder, used from one thread. Every write is one transaction, so a
// kill at any moment leaves each row as one of its steps left it. A file that cannot be opened or read is moved
// aside and a new one started.
class HistoryDatabase
{
public:
    static constexpr const char *FILE_NAME = "history.sqlite3";

    explicit HistoryDatabase(QString folder);
    ~HistoryDatabase();
    HistoryDatabase(const HistoryDatabase &) = delete;
    HistoryDatabase &operator=(const HistoryDatabase &) = delete;

    // Opens or creates the file; false when not even a new one could be started (error() says why).
    bool open();
    bool is_open() const;
    QString path() const;
    QString error() const;
    // Where a broken file was moved by open; empty when none was.
    QString moved_aside() const;

    // A new row, `interrupted` until it is finished; 0 when it could not be written.
    qint64 begin(const DictationStart &start, const QDateTime &now);
    bool change(qint64 id, const DictationChange &change);
    bool finish(qint64 id, Status status, const DictationChange &change, const QDateTime &now);

    std::optional<Dictation> find(qint64 id) const;
    // Newest first; the search matches the texts, the error and the application, ignoring case.
    Dictations list(const QString &search = {}, int limit = 500) const;
    // The newest failed or interrupted dictation whose audio is still there, leaving out rows still being recorded.
    std::optional<Dictation> newest_waiting(const QSet<qint64> &recording = {}) const;

    // Deleting a row deletes its audio file.
    bool remove(qint64 id);
    // Deletes every row but those still being recorded: the ones named, and interrupted ones whose audio file is
    // still being written.
    bool clear(const QSet<qint64> &recording = {});
    RetentionReport apply(const RetentionPolicy &policy, const QDateTime &now, const QSet<qint64> &recording = {});

private:
    bool _open_file();
    void _close();
    bool _move_aside();
    bool _drop_audio(const QList<qint64> &ids);

    QString _folder;
    QString _connection;
    QString _error;
    QString _moved_aside;
};

} // namespace murmex::history
