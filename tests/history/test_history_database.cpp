/*
 * Checks the history database directly, on the calling thread and against real files in a
 * temporary folder. Rows are made with begin and finish, then read back with find, list or
 * newest_waiting, and the audio files beside them are looked for on disk, since removing a row or
 * applying a retention policy has to keep the two in step. Times are passed in rather than read
 * from the clock, which makes row ages exact. Further tests overwrite or block the database file
 * to see that opening recovers from it or reports it.
 */
#include "history/history_database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace murmex::history;

namespace
{

// A fixed present: row times are counted back from it and apply() is given the same value, so ages
// do not depend on when the test runs.
const QDateTime NOW = QDateTime::fromString("2027-01-10T12:00:00.000Z", Qt::ISODateWithMs);

// Returns an empty path if the file cannot be written in full; a row made with it then has no
// audio, and the checks on files fail.
QString make_audio(const QTemporaryDir &dir, const QString &name, qint64 bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(bytes, 'a')) != bytes)
        return {};
    return path;
}

// A dictation begun at `start` and finished with `status` `age_days` before NOW.
qint64 add(HistoryDatabase &db, Status status, const QString &text, const QString &audio = {}, double age_days = 0)
{
    // Fractions of a day work too: 0.5 gives 43200000 ms, twelve hours before NOW.
    const QDateTime at = NOW.addMSecs(qint64(-age_days * 86400000.0));
    const qint64 id = db.begin({ "batch", "mic", "Editor", audio }, at.addSecs(-5));
    // begin already leaves a row interrupted, so such a row is simply never finished. Its text is
    // therefore not stored, whatever the caller passed.
    if (status != Status::interrupted)
        db.finish(id, status, { .raw_text = text, .text = text }, at);
    return id;
}

QStringList texts(const Dictations &rows)
{
    QStringList out;
    for (const Dictation &row : rows)
        out << row.text;
    return out;
}

} // namespace

// Lets QTest carry a policy through a data column; it has to stand at global scope, ahead of the
// addColumn and QFETCH that use the type.
Q_DECLARE_METATYPE(RetentionPolicy)

class TestHistoryDatabase : public QObject
{
    Q_OBJECT

private slots:
    void steps_write_one_row()
    {
        QTemporaryDir dir;
        HistoryDatabase db(dir.path());
        QVERIFY2(db.open(), qPrintable(db.error()));

        // given a recording that began
        const qint64 id = db.begin({ "live", "system", "Terminal", dir.filePath("a.wav") }, NOW);
        // A row counts as interrupted from its first write on, so a process that dies while
        // recording needs no further step to mark it.
        QCOMPARE(db.find(id)->status, Status::interrupted);

        // when its steps record their results and it finishes
        QVERIFY(db.change(id, { .duration_ms = 4200, .raw_text = QString("hello world") }));
        // Only the text is given here. The duration and raw text checked below come from the
        // earlier change, so a field left out of a step must keep its value.
        QVERIFY(db.finish(id, Status::clipboard, { .text = QString("Hello world.") }, NOW.addSecs(6)));

        // then the row holds all of it
        const Dictation row = *db.find(id);
        QCOMPARE(row.started_at, NOW);
        QCOMPARE(row.finished_at, NOW.addSecs(6));
        QCOMPARE(row.mode, QString("live"));
        QCOMPARE(row.source, QString("system"));
        QCOMPARE(row.duration_ms, 4200);
        QCOMPARE(row.status, Status::clipboard);
        QCOMPARE(row.raw_text, QString("hello world"));
        QCOMPARE(row.text, QString("Hello world."));
        QCOMPARE(row.target_app, QString("Terminal"));
        QCOMPARE(row.audio_path, dir.filePath("a.wav"));
        // Changing an id that has no row reports failure.
        QVERIFY(!db.change(id + 100, { .text = QString("none") }));
    }

    void file_and_folder_are_owner_only()
    {
        QTemporaryDir dir;
        HistoryDatabase db(dir.filePath("data"));
        QVERIFY(db.open());
        db.begin({ "batch", "mic", {}, {} }, NOW);
        // Qt reports the owner's rights twice, as Owner and as User, so both sets are expected;
        // any group or other bit makes the comparison fail.
        QCOMPARE(QFile::permissions(dir.filePath("data")),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser
                     | QFile::ExeUser);
        // SQLite may keep recent writes in files next to the database, so these need the same
        // rights. They are looked at while the database is still open, as they can vanish once it
        // closes.
        for (const QString suffix : { "", "-wal", "-shm" })
            if (QFileInfo::exists(db.path() + suffix))
                QCOMPARE(QFile::permissions(db.path() + suffix),
                         QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    }

    void listing_is_newest_first_and_searchable()
    {
        QTemporaryDir dir;
        HistoryDatabase db(dir.path());
        QVERIFY(db.open());
        add(db, Status::delivered, "Buy milk");
        add(db, Status::delivered, "100% sure_thing");
        // This row starts at NOW, five seconds later than the rows from add(), yet the row added
        // after it is expected first: the order does not follow the start time.
        const qint64 failed = db.begin({ "batch", "mic", "Mail", {} }, NOW);
        db.finish(failed, Status::failed, { .error = QString("The speech service is busy (503).") }, NOW);
        add(db, Status::delivered, "Milk is bought");

        QCOMPARE(texts(db.list()), QStringList({ "Milk is bought", "", "100% sure_thing", "Buy milk" }));
        QCOMPARE(texts(db.list("MILK")), QStringList({ "Milk is bought", "Buy milk" }));
        // The characters % and _ are searched for as they stand. As an SQL wildcard, "0%" would
        // also find the row whose error holds 503, and "k_i" would find "Milk is bought" through
        // its "k i".
        QCOMPARE(texts(db.list("0%")), QStringList({ "100% sure_thing" }));
        QCOMPARE(texts(db.list("k_i")), QStringList());
        // The search also covers the error text and, in the next check, the target application,
        // again without regard to case.
        QCOMPARE(db.list("503").value(0).id, failed);
        QCOMPARE(db.list("mail").value(0).id, failed);
        QCOMPARE(db.list({}, 2).size(), 2);
    }

    void newest_waiting_row_has_its_audio()
    {
        QTemporaryDir dir;
        HistoryDatabase db(dir.path());
        QVERIFY(db.open());
        const qint64 older = add(db, Status::failed, "", make_audio(dir, "older.wav", 10));
        add(db, Status::delivered, "done", make_audio(dir, "done.wav", 10));
        const qint64 gone = add(db, Status::interrupted, "", dir.filePath("missing.wav"));
        const qint64 recording = add(db, Status::interrupted, "", make_audio(dir, "now.wav", 10));
        add(db, Status::failed, "");

        // With the current recording excluded, the search has to pass the failed row without
        // audio, the row whose file is missing and the delivered one before it reaches the oldest.
        QCOMPARE(db.newest_waiting({ recording })->id, older);
        QCOMPARE(db.newest_waiting()->id, recording);
        // Makes sure the row with the missing file is newer than the expected one, so it was
        // really passed over.
        QVERIFY(gone > older);
    }

    void delete_and_clear_take_the_audio_along()
    {
        QTemporaryDir dir;
        HistoryDatabase db(dir.path());
        QVERIFY(db.open());
        const QString first_audio = make_audio(dir, "1.wav", 10);
        const qint64 first = add(db, Status::failed, "", first_audio);
        const QString kept_audio = make_audio(dir, "2.wav", 10);
        const qint64 recording = add(db, Status::interrupted, "", kept_audio);
        const QString other_audio = make_audio(dir, "3.wav", 10);
        add(db, Status::delivered, "x", other_audio);

        QVERIFY(db.remove(first));
        QVERIFY(!db.find(first) && !QFileInfo::exists(first_audio));
        // The file is freshly written, which is how a recording under way in another process
        // looks, and its id is not handed to clear().
        const QString elsewhere_audio = make_audio(dir, "4.wav", 10);
        const qint64 elsewhere = add(db, Status::interrupted, "", elsewhere_audio);
        const QString crashed_audio = make_audio(dir, "5.wav", 10);
        add(db, Status::interrupted, "", crashed_audio);
        // Dates both files two minutes back. kept_audio then survives only because its id is
        // passed to clear(), while crashed_audio counts as left over from a run that ended.
        // ReadWrite leaves the content alone, and the file must be open for its time to be set.
        for (const QString &path : { kept_audio, crashed_audio }) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.setFileTime(QDateTime::currentDateTime().addSecs(-120), QFileDevice::FileModificationTime);
        }

        // when cleared while one recording is under way here and another in a second process
        QVERIFY(db.clear({ recording }));

        // then both are left; the rest is gone
        QCOMPARE(db.list().size(), 2);
        QCOMPARE(db.list().value(0).id, elsewhere);
        QCOMPARE(db.list().value(1).id, recording);
        QVERIFY(QFileInfo::exists(kept_audio) && QFileInfo::exists(elsewhere_audio));
        QVERIFY(!QFileInfo::exists(other_audio) && !QFileInfo::exists(crashed_audio));
    }

    void unreadable_file_is_moved_aside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not a database") << QByteArray("this is no database at all, just some words").repeated(200);
        // The length is given because the SQLite signature ends in a zero byte, which a plain C
        // string would lose. With the 4080 bytes added next, the file is 4096 bytes long and looks
        // right only at its start.
        QByteArray torn("SQLite format 3\0", 16);
        torn += QByteArray(4080, '\xff');
        QTest::newRow("header then garbage") << torn;
    }

    void unreadable_file_is_moved_aside()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath("history.sqlite3");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        }

        // when the history opens over it
        HistoryDatabase db(dir.path());
        QVERIFY2(db.open(), qPrintable(db.error()));

        // then the old bytes are kept under another name and a working history starts
        QVERIFY(db.moved_aside().startsWith(path + ".broken-"));
        QFile moved(db.moved_aside());
        QVERIFY(moved.open(QIODevice::ReadOnly));
        QCOMPARE(moved.readAll(), content);
        QVERIFY(db.begin({ "batch", "mic", {}, {} }, NOW) > 0);
        QCOMPARE(db.list().size(), 1);

        // and a second open finds nothing to move
        HistoryDatabase again(dir.path());
        QVERIFY(again.open());
        QCOMPARE(again.moved_aside(), QString());
        QCOMPARE(again.list().size(), 1);
    }

    void damaged_pages_are_moved_aside()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("history.sqlite3");
        {
            HistoryDatabase db(dir.path());
            QVERIFY(db.open());
            // Fills the file well past the pages overwritten below: each text is at least 480
            // characters long and is stored as raw text too.
            for (int i = 0; i < 200; ++i)
                add(db, Status::delivered, QString("dictation %1 ").arg(i).repeated(40));
        }
        // given a file whose pages past the first were overwritten
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The garbage covers bytes 4096 to 12287, so the file has to be larger than 12288 for the
        // damage to lie inside it. The first 4096 bytes stay intact, which means that a look at
        // the header alone would not notice.
        QVERIFY(file.size() > 3 * 4096);
        file.seek(4096);
        file.write(QByteArray(2 * 4096, '\x5a'));
        file.close();

        HistoryDatabase db(dir.path());
        QVERIFY(db.open());
        QVERIFY(!db.moved_aside().isEmpty());
        // The new history starts empty; rows from the damaged file are not carried over.
        QCOMPARE(db.list().size(), 0);
    }

    void folder_that_cannot_hold_a_database_is_reported()
    {
        QTemporaryDir dir;
        // A plain file sits where the data folder should be, so the folder cannot be created.
        QFile blocker(dir.filePath("data"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        HistoryDatabase db(dir.filePath("data"));
        QVERIFY(!db.open());
        QVERIFY(!db.error().isEmpty());
        // 0 stands for no row, so callers can go on using a database that failed to open without
        // getting a usable id.
        QCOMPARE(db.begin({ "batch", "mic", {}, {} }, NOW), 0);
        QVERIFY(db.list().isEmpty());
    }

    void retention_rules_data()
    {
        QTest::addColumn<RetentionPolicy>("policy");
        // rows: delivered 3 days ago, delivered 12 hours ago, clipboard just now, cancelled now, failed 10 days
        // ago, interrupted 20 days ago; each with 100 bytes of audio; then a failed one without audio.
        QTest::addColumn<QStringList>("rows_left");
        QTest::addColumn<QStringList>("audio_left");
        QTest::addColumn<bool>("over_cap");
        const QStringList all { "delivered 3d", "delivered 12h",   "clipboard",       "cancelled",
                                "failed 10d",   "interrupted 20d", "failed, no audio" };
        const QStringList waiting { "failed 10d", "interrupted 20d" };

        // The policy values are, in order, whether text history is kept, for how many days
        // delivered audio is kept, and a cap on audio in bytes, where 0 sets no cap.
        QTest::newRow("defaults: text kept, delivered audio dropped") << RetentionPolicy {} << all << waiting << false;
        QTest::newRow("audio kept a day")
            << RetentionPolicy { true, 1, 0 } << all
            << QStringList { "delivered 12h", "clipboard", "cancelled", "failed 10d", "interrupted 20d" } << false;
        QTest::newRow("audio kept a week") << RetentionPolicy { true, 7, 0 } << all
                                           << QStringList { "delivered 3d", "delivered 12h", "clipboard",
                                                            "cancelled",    "failed 10d",    "interrupted 20d" }
                                           << false;
        // Failed and interrupted rows stay only while they have audio to turn into text, so the
        // failed row without audio goes as well.
        QTest::newRow("no text history keeps what waits for text")
            << RetentionPolicy { false, 7, 0 } << waiting << waiting << false;
        // Six files make 600 bytes. Dropping the one from 3 days ago leaves 500, still above 450;
        // dropping the one from 12 hours ago leaves 400, and the rest may stay.
        QTest::newRow("cap takes the oldest delivered audio first")
            << RetentionPolicy { true, 7, 450 } << all
            << QStringList { "clipboard", "cancelled", "failed 10d", "interrupted 20d" } << false;
        // The four deliverable files go, but the two waiting ones still hold 200 bytes against a
        // cap of 150, so the report says over_cap instead of removing them.
        QTest::newRow("cap never takes audio waiting for text")
            << RetentionPolicy { true, 7, 150 } << all << waiting << true;
    }

    void retention_rules()
    {
        QFETCH(RetentionPolicy, policy);
        QFETCH(QStringList, rows_left);
        QFETCH(QStringList, audio_left);
        QFETCH(bool, over_cap);

        QTemporaryDir dir;
        HistoryDatabase db(dir.path());
        QVERIFY(db.open());
        const auto audio = [&](const char *name) { return make_audio(dir, QString(name) + ".wav", 100); };
        add(db, Status::interrupted, {}, audio("interrupted"), 20);
        add(db, Status::failed, "failed 10d", audio("failed"), 10);
        add(db, Status::delivered, "delivered 3d", audio("d3"), 3);
        add(db, Status::delivered, "delivered 12h", audio("d12"), 0.5);
        add(db, Status::clipboard, "clipboard", audio("clip"), 0.01);
        add(db, Status::cancelled, "cancelled", audio("cancel"), 0.01);
        add(db, Status::failed, "failed, no audio");
        // add() stores no text for an interrupted row, so its label comes from the status.
        const auto label = [](const Dictation &row) {
            return row.status == Status::interrupted ? QString("interrupted 20d") : row.text;
        };

        const RetentionReport report = db.apply(policy, NOW);

        QStringList rows, with_audio;
        for (const Dictation &row : db.list()) {
            rows.prepend(label(row));
            if (!row.audio_path.isEmpty()) {
                QVERIFY(QFileInfo::exists(row.audio_path));
                with_audio.prepend(label(row));
            }
        }
        // Only membership is compared, so both sides are sorted; the tables above need not follow
        // the listing order.
        std::sort(rows.begin(), rows.end());
        std::sort(with_audio.begin(), with_audio.end());
        std::sort(rows_left.begin(), rows_left.end());
        std::sort(audio_left.begin(), audio_left.end());
        QCOMPARE(rows, rows_left);
        QCOMPARE(with_audio, audio_left);
        QCOMPARE(report.over_cap, over_cap);
        QCOMPARE(report.audio_bytes, 100 * audio_left.size());
        // Counts the files themselves, which catches audio that was dropped from its row but left
        // on disk.
        QCOMPARE(QDir(dir.path()).entryList({ "*.wav" }).size(), audio_left.size());
    }
};

QTEST_GUILESS_MAIN(TestHistoryDatabase)
#include "test_history_database.moc"
