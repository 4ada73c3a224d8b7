/*
 * Keeps the dictation history in one SQLite file and deletes the audio files its rows point to.
 * open() must succeed first; a file that cannot be used is renamed and a fresh one started. A
 * dictation is inserted by begin() as interrupted, amended by change() and closed by finish(),
 * each in its own transaction. Removal, clearing and retention change the rows first and delete
 * audio files only after the commit, so a failed statement costs no audio.
 */
#include "history/history_database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <QVariant>

namespace murmex::history
{

namespace
{

constexpr int SCHEMA_VERSION = 1;
constexpr auto OWNER_ONLY = QFile::ReadOwner | QFile::WriteOwner;
constexpr auto OWNER_ONLY_FOLDER = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
// Suffixes of the files that make up a database in WAL mode. The empty one stands for the main
// file, which _move_aside must skip because it has already been renamed.
const QStringList SIDE_FILES { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") };

// AUTOINCREMENT does not hand out the id of a deleted row again, so an old id cannot come to mean
// another dictation. Ids also rise in the order of insertion, which the newest-first and
// oldest-first walks rely on.
const char *const SCHEMA = "CREATE TABLE IF NOT EXISTS dictations ("
                           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " started_at TEXT NOT NULL,"
                           " finished_at TEXT,"
                           " mode TEXT NOT NULL,"
                           " source TEXT NOT NULL,"
                           " duration_ms INTEGER NOT NULL DEFAULT 0,"
                           " status TEXT NOT NULL DEFAULT 'interrupted',"
                           " raw_text TEXT,"
                           " text TEXT,"
                           " error TEXT,"
                           " audio_path TEXT,"
                           " target_app TEXT)";

// dictation_of reads these columns by position, so a change of order or a new column must be made
// in both places.
const char *const COLUMNS = "id, started_at, finished_at, mode, source, duration_ms, status, raw_text, text, error, "
                            "audio_path, target_app";

// Times are stored in UTC with milliseconds: 14:05:09.120 at two hours ahead of UTC becomes
// 12:05:09.120Z.
QString iso(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// Empty texts become NULL, which newest_waiting needs to pass over rows without audio.
QVariant text_or_null(const QString &text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

Dictation dictation_of(const QSqlQuery &query)
{
    Dictation row;
    row.id = query.value(0).toLongLong();
    row.started_at = QDateTime::fromString(query.value(1).toString(), Qt::ISODateWithMs);
    // NULL reads as an empty string and gives an invalid date, which is how an unfinished row is
    // recognised later.
    row.finished_at = QDateTime::fromString(query.value(2).toString(), Qt::ISODateWithMs);
    row.mode = query.value(3).toString();
    row.source = query.value(4).toString();
    row.duration_ms = query.value(5).toLongLong();
    // An unknown status counts as interrupted, so retention keeps such a row while it has audio.
    row.status = status_of(query.value(6).toString()).value_or(Status::interrupted);
    row.raw_text = query.value(7).toString();
    row.text = query.value(8).toString();
    row.error = query.value(9).toString();
    row.audio_path = query.value(10).toString();
    row.target_app = query.value(11).toString();
    return row;
}

// Links are never followed: a planted one must not make the history delete a file elsewhere.
void remove_audio_file(const QString &path)
{
    if (!path.isEmpty() && QFileInfo(path).isFile() && !QFileInfo(path).isSymLink())
        QFile::remove(path);
}

qint64 audio_size(const QString &path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() ? info.size() : 0;
}

// A recording that another process (the widget, while the settings window clears) is still writing: its file
// changes at least every second, so it is fresh.
bool being_written(const Dictation &row)
{
    // Far longer than the one-second rhythm of a live recording: a file changed 29 seconds ago is
    // left alone, one changed 30 seconds ago may be cleared.
    constexpr int FRESH_SECONDS = 30;
    if (row.status != Status::interrupted || row.audio_path.isEmpty())
        return false;
    const QFileInfo info(row.audio_path);
    return info.isFile() && info.lastModified().secsTo(QDateTime::currentDateTime()) < FRESH_SECONDS;
}

// Holds nothing but decimal numbers and commas, so it can go into the SQL text without binding.
// Callers return early or skip the statement when there are no ids.
QString id_list(const QList<qint64> &ids)
{
    QStringList parts;
    for (qint64 id : ids)
        parts << QString::number(id);
    return parts.join(QLatin1Char(','));
}

QString like_pattern(const QString &search)
{
    // The backslash is doubled first; done later, it would also double the ones added for % and _.
    // The search 50%_A becomes %50\%\_a%, where only the outer signs are wildcards.
    QString escaped = search;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('%'), QLatin1String("\\%"))
        .replace(QLatin1Char('_'), QLatin1String("\\_"));
    return QLatin1Char('%') + escaped.toLower() + QLatin1Char('%');
}

// Runs `body` in one transaction; rolled back when it returns false or a statement fails.
template<typename Body> bool in_transaction(QSqlDatabase db, Body &&body)
{
    if (!db.isOpen() || !db.transaction())
        return false;
    // A commit that fails is rolled back too, so the connection is not left inside a transaction.
    if (body(db) && db.commit())
        return true;
    db.rollback();
    return false;
}

} // namespace

// Qt keeps connections in one registry for the whole process, so a random name keeps two history
// objects from replacing each other's connection. Qt also ties a connection to the thread that
// opened it, so all calls belong on that thread.
HistoryDatabase::HistoryDatabase(QString folder)
    : _folder(std::move(folder))
    , _connection(QStringLiteral("murmex-history-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

HistoryDatabase::~HistoryDatabase()
{
    _close();
}

QString HistoryDatabase::path() const
{
    return QDir(_folder).filePath(QString::fromLatin1(FILE_NAME));
}

QString HistoryDatabase::error() const
{
    return _error;
}

QString HistoryDatabase::moved_aside() const
{
    return _moved_aside;
}

bool HistoryDatabase::is_open() const
{
    // Asking contains first avoids Qt's warning about an unknown name, and false stops Qt from
    // opening the connection as a side effect of the question.
    return QSqlDatabase::contains(_connection) && QSqlDatabase::database(_connection, false).isOpen();
}

bool HistoryDatabase::open()
{
    // Dropping an earlier connection first lets open() be called again.
    _close();
    // A folder made here is the history's own; one that was there (the program folder) keeps its mode.
    const bool made = !QFileInfo::exists(_folder);
    if (!QDir().mkpath(_folder)) {
        _error = QStringLiteral("Could not create the folder %1.").arg(_folder);
        return false;
    }
    if (made)
        QFile::setPermissions(_folder, OWNER_ONLY_FOLDER);
    if (_open_file())
        return true;
    // Whatever is there cannot be read as a history: it is kept for its owner under another name.
    _close();
    // The file is renamed only after the connection is closed. When no file exists, as when it
    // could not be created, there is nothing to move and opening fails.
    if (QFileInfo::exists(path()) && _move_aside() && _open_file())
        return true;
    _close();
    return false;
}

bool HistoryDatabase::_open_file()
{
    // Created owner-only before SQLite opens it; SQLite gives its side files the mode of the main file.
    if (!QFileInfo::exists(path())) {
        QFile file(path());
        // NewOnly fails if the file has appeared since the check, where WriteOnly alone would
        // truncate it. SQLite accepts the empty file as a new database.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            _error = QStringLiteral("Could not create %1: %2").arg(path(), file.errorString());
            return false;
        }
    }
    QFile::setPermissions(path(), OWNER_ONLY);

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), _connection);
    db.setDatabaseName(path());
    // In milliseconds: a statement waits up to five seconds for another connection's lock before
    // it fails.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        _error = db.lastError().text();
        return false;
    }
    QSqlQuery query(db);
    const auto step = [&](const QString &sql, const QString &expected = {}) {
        if (!query.exec(sql)) {
            _error = query.lastError().text();
            return false;
        }
        if (expected.isEmpty())
            return true;
        const QString answer = query.next() ? query.value(0).toString() : QString();
        if (answer.compare(expected, Qt::CaseInsensitive) != 0) {
            _error = QStringLiteral("%1 answered %2").arg(sql, answer);
            return false;
        }
        return true;
    };
    // The chain stops at the first failure. The last SELECT is there because CREATE TABLE IF NOT
    // EXISTS accepts an existing table of any shape; a missing column fails here, not in a later
    // call. An empty table passes.
    const bool ok = step(QStringLiteral("PRAGMA journal_mode=WAL"), QStringLiteral("wal"))
        && step(QStringLiteral("PRAGMA quick_check"), QStringLiteral("ok"))
        && step(QStringLiteral("PRAGMA synchronous=NORMAL")) && step(QString::fromLatin1(SCHEMA))
        && step(QStringLiteral("PRAGMA user_version=%1").arg(SCHEMA_VERSION))
        && step(QStringLiteral("SELECT %1 FROM dictations LIMIT 1").arg(QString::fromLatin1(COLUMNS)));
    query.finish();
    for (const QString &suffix : SIDE_FILES)
        if (QFileInfo::exists(path() + suffix))
            QFile::setPermissions(path() + suffix, OWNER_ONLY);
    return ok;
}

void HistoryDatabase::_close()
{
    if (!QSqlDatabase::contains(_connection))
        return;
    // The handle is a temporary that is gone by the end of this statement; Qt wants no copy of the
    // connection alive when it is removed.
    QSqlDatabase::database(_connection, false).close();
    QSqlDatabase::removeDatabase(_connection);
}

bool HistoryDatabase::_move_aside()
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString target = path() + QStringLiteral(".broken-") + stamp;
    // A second file within the same second gets -2 after the stamp, the next -3, so an earlier one
    // keeps its name.
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = path() + QStringLiteral(".broken-%1-%2").arg(stamp).arg(n);
    if (!QFile::rename(path(), target)) {
        _error = QStringLiteral("Could not move the unreadable %1 aside.").arg(path());
        return false;
    }
    // The side files follow under the same new name, so they still belong to the moved database
    // and SQLite does not find an old -wal beside the fresh one.
    for (const QString &suffix : SIDE_FILES)
        if (!suffix.isEmpty() && QFileInfo::exists(path() + suffix))
            QFile::rename(path() + suffix, target + suffix);
    _moved_aside = target;
    return true;
}

qint64 HistoryDatabase::begin(const DictationStart &start, const QDateTime &now)
{
    // Stays 0 when the history is not open or the insert fails; real ids start at 1.
    qint64 id = 0;
    in_transaction(QSqlDatabase::database(_connection, false), [&](QSqlDatabase db) {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("INSERT INTO dictations (started_at, mode, source, status, audio_path, "
                                     "target_app) VALUES (?, ?, ?, 'interrupted', ?, ?)"));
        query.addBindValue(iso(now));
        query.addBindValue(start.mode);
        query.addBindValue(start.source);
        query.addBindValue(text_or_null(start.audio_path));
        query.addBindValue(text_or_null(start.target_app));
        if (!query.exec())
            return false;
        id = query.lastInsertId().toLongLong();
        return true;
    });
    return id;
}

namespace
{

// Builds one UPDATE from the fields that are set. The order of sets and values must match, with
// the id bound last: finish() with only a text gives SET status = ?, finished_at = ?, text = ?
// WHERE id = ?.
bool write_change(QSqlDatabase db, qint64 id, const DictationChange &change, const QStringList &extra_sets,
                  const QVariantList &extra_values)
{
    QStringList sets = extra_sets;
    QVariantList values = extra_values;
    const auto add = [&](const char *column, const QVariant &value) {
        sets << QStringLiteral("%1 = ?").arg(QLatin1String(column));
        values << value;
    };
    if (change.duration_ms)
        add("duration_ms", *change.duration_ms);
    if (change.raw_text)
        add("raw_text", *change.raw_text);
    if (change.text)
        add("text", *change.text);
    // An empty value here clears the column to NULL, whereas an unset optional leaves it as it is.
    if (change.error)
        add("error", text_or_null(*change.error));
    if (change.audio_path)
        add("audio_path", text_or_null(*change.audio_path));
    if (change.target_app)
        add("target_app", text_or_null(*change.target_app));
    // Nothing to change is a success, and the id is not looked up.
    if (sets.isEmpty())
        return true;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("UPDATE dictations SET %1 WHERE id = ?").arg(sets.join(QStringLiteral(", "))));
    for (const QVariant &value : values)
        query.addBindValue(value);
    query.addBindValue(id);
    // An id without a row affects none, which counts as failure and rolls the transaction back.
    return query.exec() && query.numRowsAffected() == 1;
}

} // namespace

bool HistoryDatabase::change(qint64 id, const DictationChange &change)
{
    return in_transaction(QSqlDatabase::database(_connection, false),
                          [&](QSqlDatabase db) { return write_change(db, id, change, {}, {}); });
}

bool HistoryDatabase::finish(qint64 id, Status status, const DictationChange &change, const QDateTime &now)
{
    // Status, finish time and texts go into one statement, so a crash cannot leave a row marked
    // finished without them.
    return in_transaction(QSqlDatabase::database(_connection, false), [&](QSqlDatabase db) {
        return write_change(db, id, change, { QStringLiteral("status = ?"), QStringLiteral("finished_at = ?") },
                            { status_text(status), iso(now) });
    });
}

std::optional<Dictation> HistoryDatabase::find(qint64 id) const
{
    if (!is_open())
        return std::nullopt;
    QSqlQuery query(QSqlDatabase::database(_connection, false));
    query.prepare(QStringLiteral("SELECT %1 FROM dictations WHERE id = ?").arg(QString::fromLatin1(COLUMNS)));
    query.addBindValue(id);
    if (query.exec() && query.next())
        return dictation_of(query);
    return std::nullopt;
}

Dictations HistoryDatabase::list(const QString &search, int limit) const
{
    if (!is_open())
        return {};
    QSqlQuery query(QSqlDatabase::database(_connection, false));
    QString sql = QStringLiteral("SELECT %1 FROM dictations").arg(QString::fromLatin1(COLUMNS));
    const QString trimmed = search.trimmed();
    // Joining a NULL gives NULL and would hide the row, hence coalesce. The line feed between
    // columns keeps a word from matching across the end of one and the start of the next.
    if (!trimmed.isEmpty())
        sql += QStringLiteral(" WHERE lower(coalesce(text, '') || char(10) || coalesce(raw_text, '') || char(10) || "
                              "coalesce(error, '') || char(10) || coalesce(target_app, '')) LIKE ? ESCAPE '\\'");
    sql += QStringLiteral(" ORDER BY id DESC LIMIT ?");
    query.prepare(sql);
    // Bound in the order of the question marks: the pattern, if there is one, then the limit.
    if (!trimmed.isEmpty())
        query.addBindValue(like_pattern(trimmed));
    query.addBindValue(limit);
    Dictations rows;
    if (query.exec())
        while (query.next())
            rows << dictation_of(query);
    return rows;
}

std::optional<Dictation> HistoryDatabase::newest_waiting(const QSet<qint64> &recording) const
{
    if (!is_open())
        return std::nullopt;
    QSqlQuery query(QSqlDatabase::database(_connection, false));
    // The statuses are those of waits_for_text. A row being recorded has one of them as well, so
    // the caller passes its id to have it passed over.
    query.prepare(QStringLiteral("SELECT %1 FROM dictations WHERE status IN ('failed', 'interrupted') AND "
                                 "audio_path IS NOT NULL ORDER BY id DESC")
                      .arg(QString::fromLatin1(COLUMNS)));
    if (query.exec())
        while (query.next()) {
            Dictation row = dictation_of(query);
            // The walk goes on to older rows until one still has its file on disk, as a retry
            // needs the audio.
            if (!recording.contains(row.id) && QFileInfo(row.audio_path).isFile())
                return row;
        }
    return std::nullopt;
}

bool HistoryDatabase::remove(qint64 id)
{
    // Read before the delete, because the audio path is gone with the row.
    const std::optional<Dictation> row = find(id);
    const bool removed = in_transaction(QSqlDatabase::database(_connection, false), [&](QSqlDatabase db) {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("DELETE FROM dictations WHERE id = ?"));
        query.addBindValue(id);
        return query.exec();
    });
    if (removed && row)
        remove_audio_file(row->audio_path);
    return removed;
}

bool HistoryDatabase::clear(const QSet<qint64> &recording)
{
    QList<qint64> ids;
    QStringList files;
    // The two tests cover different cases: recording names the dictations the caller knows of,
    // being_written finds those of another process.
    for (const Dictation &row : list({}, std::numeric_limits<int>::max()))
        if (!recording.contains(row.id) && !being_written(row)) {
            ids << row.id;
            files << row.audio_path;
        }
    if (ids.isEmpty())
        return true;
    const bool cleared = in_transaction(QSqlDatabase::database(_connection, false), [&](QSqlDatabase db) {
        QSqlQuery query(db);
        return query.exec(QStringLiteral("DELETE FROM dictations WHERE id IN (%1)").arg(id_list(ids)));
    });
    if (cleared)
        for (const QString &file : files)
            remove_audio_file(file);
    return cleared;
}

// The rows and their texts stay; only the link to the audio is cleared.
bool HistoryDatabase::_drop_audio(const QList<qint64> &ids)
{
    if (ids.isEmpty())
        return true;
    return in_transaction(QSqlDatabase::database(_connection, false), [&](QSqlDatabase db) {
        QSqlQuery query(db);
        return query.exec(QStringLiteral("UPDATE dictations SET audio_path = NULL WHERE id IN (%1)").arg(id_list(ids)));
    });
}

// Works in three passes: rows go if texts are not kept, then audio past its age, then the oldest
// audio until the total fits the cap. Audio that waits for a retry or is being recorded is spared
// by each pass, but counts towards the total.
RetentionReport HistoryDatabase::apply(const RetentionPolicy &policy, const QDateTime &now,
                                       const QSet<qint64> &recording)
{
    RetentionReport report;
    // Oldest first, so the cap takes the oldest audio first.
    Dictations rows = list({}, std::numeric_limits<int>::max());
    std::reverse(rows.begin(), rows.end());

    // A failed or interrupted row without audio has nothing to retry and so does not count as
    // waiting.
    const auto waiting = [&](const Dictation &row) {
        return recording.contains(row.id) || (waits_for_text(row.status) && !row.audio_path.isEmpty());
    };
    QList<qint64> doomed_rows;
    QStringList doomed_files;
    Dictations kept;
    for (const Dictation &row : rows) {
        if (!policy.keep_text && !waiting(row)) {
            doomed_rows << row.id;
            doomed_files << row.audio_path;
        } else {
            kept << row;
        }
    }
    if (!doomed_rows.isEmpty() && in_transaction(QSqlDatabase::database(_connection, false), [&](QSqlDatabase db) {
            QSqlQuery query(db);
            return query.exec(QStringLiteral("DELETE FROM dictations WHERE id IN (%1)").arg(id_list(doomed_rows)));
        })) {
        report.rows_removed = int(doomed_rows.size());
        for (const QString &file : doomed_files)
            remove_audio_file(file);
    }

    // With 0 days the cutoff is now, so the audio of a finished dictation goes at the next call.
    const QDateTime audio_cutoff = now.addDays(-policy.keep_audio_days);
    QList<qint64> dropped;
    QStringList dropped_files;
    // Points into kept, which must not change until the cap loop is done.
    QList<const Dictation *> capped;
    for (const Dictation &row : std::as_const(kept)) {
        if (row.audio_path.isEmpty())
            continue;
        const qint64 size = audio_size(row.audio_path);
        const bool done = !waiting(row);
        // A row that is done but has no finish time has no age to measure, so its audio goes at
        // once.
        if (done && (!row.finished_at.isValid() || row.finished_at <= audio_cutoff)) {
            dropped << row.id;
            dropped_files << row.audio_path;
            continue;
        }
        report.audio_bytes += size;
        if (done)
            capped << &row;
    }
    // With a cap of 100 and finished files of 40, 40 and 40, the oldest goes, 80 remain and the
    // loop stops. A cap of 0 or less means no limit.
    for (const Dictation *row : capped) {
        if (policy.disk_cap_bytes <= 0 || report.audio_bytes <= policy.disk_cap_bytes)
            break;
        report.audio_bytes -= audio_size(row->audio_path);
        dropped << row->id;
        dropped_files << row->audio_path;
    }
    // The paths are cleared before the files are deleted, so a crash between the two leaves a
    // stray file, not a row pointing at a missing one.
    if (_drop_audio(dropped)) {
        report.audio_removed = int(dropped.size());
        for (const QString &file : dropped_files)
            remove_audio_file(file);
    }
    // Still true when waiting audio alone exceeds the cap: with a cap of 80, 90 waiting and 20
    // finished, dropping the 20 leaves 90.
    report.over_cap = policy.disk_cap_bytes > 0 && report.audio_bytes > policy.disk_cap_bytes;
    return report;
}

} // namespace murmex::history
