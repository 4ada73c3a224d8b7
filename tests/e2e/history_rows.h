#pragma once

#include "e2e/desk_steps.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <optional>

// The dictation history as the end-to-end tests read it: the newest row of history.sqlite3 and the recordings kept
// beside it.
namespace murmex::e2e
{

struct Row {
    qint64 id = 0;
    QString status;
    QString text;
    QString error;
    QString audio_path;
    QString target_app;
};

// The newest row, read through a connection of its own, as any other reader of the file would.
inline std::optional<Row> newest_row(const DesktopRig &rig)
{
    std::optional<Row> row;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("e2e_history"));
        db.setDatabaseName(QDir(rig.folder()).filePath(QStringLiteral("history.sqlite3")));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral(
                    "SELECT id, status, text, error, audio_path, target_app FROM dictations ORDER BY id DESC "
                    "LIMIT 1"))
                && query.next())
                row = Row { query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toString(),
                            query.value(3).toString(),   query.value(4).toString(), query.value(5).toString() };
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("e2e_history"));
    return row;
}

inline QString newest_status(const DesktopRig &rig)
{
    const auto row = newest_row(rig);
    return row ? row->status : QString();
}

inline int kept_recordings(const DesktopRig &rig)
{
    return int(QDir(QDir(rig.folder()).filePath(QStringLiteral("recordings"))).entryList(QDir::Files).size());
}

} // namespace murmex::e2e
