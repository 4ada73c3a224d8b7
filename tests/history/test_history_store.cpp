/*
 * Checks the history store, which carries out its calls away from the calling thread and answers
 * through callbacks and signals. The tests hand over begin, change and finish without waiting,
 * then use a listing or settle as the point by which the earlier calls must be done. Where a
 * result has to hold on disk, a HistoryDatabase opens the same folder once the store is gone. The
 * last test runs a separate writer process and kills it, to see what an abrupt end leaves behind.
 */
#include "history/history_database.h"
#include "history/history_store.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using namespace murmex::history;

namespace
{

// Each waits on this thread's event loop for the store's answer.
Dictations listed(HistoryStore &store, const QString &search = {})
{
    // The callback writes to a local of this function, so the wait has to happen here, before the
    // function returns.
    QObject context;
    std::optional<Dictations> got;
    store.list(search, &context, [&](Dictations rows) { got = std::move(rows); });
    QDeadlineTimer deadline(10000);
    while (!got && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // After ten seconds without an answer the result is an empty list, so a store that hangs shows
    // up as a failed comparison in the test.
    return got.value_or(Dictations {});
}

// Once this returns in time, the calls made before it have been carried out. Running out of time
// is not reported; the checks that follow have to notice it.
void settle(HistoryStore &store)
{
    QObject context;
    bool done = false;
    store.settle(&context, [&](bool) { done = true; });
    QDeadlineTimer deadline(10000);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

} // namespace

class TestHistoryStore : public QObject
{
    Q_OBJECT

private slots:
    void calls_are_carried_out_in_order_off_the_calling_thread()
    {
        QTemporaryDir dir;
        HistoryStore store(dir.path());
        QSignalSpy opened(&store, &HistoryStore::opened);

        // given a dictation recorded step by step without waiting for any answer
        const auto ticket = store.begin({ "batch", "mic", "Editor", {} });
        store.change(ticket, { .raw_text = QString("hello") });
        store.finish(ticket, Status::delivered, { .text = QString("Hello.") });

        // then the listing that follows sees its last step, and the store reports it is open
        const Dictations rows = listed(store);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].status, Status::delivered);
        QCOMPARE(rows[0].text, QString("Hello."));
        QCOMPARE(opened.size(), 1);
        QVERIFY(store.available());
        QCOMPARE(store.moved_aside(), QString());
        QCOMPARE(QFile::permissions(store.recordings_folder()),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser
                     | QFile::ExeUser);
    }

    void a_recording_in_progress_is_never_offered_for_retry()
    {
        QTemporaryDir dir;
        HistoryStore store(dir.path());
        const QString audio = dir.filePath("recordings/take.wav");
        // The test writes into the recordings folder itself and does not create it, so the store
        // has to have finished opening first.
        settle(store);
        QFile file(audio);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
        file.close();

        const auto ticket = store.begin({ "batch", "mic", {}, audio });
        QObject context;
        // The outer optional tells whether the callback has run, the inner one whether it brought
        // a row; "answered, but nothing waits" needs both.
        std::optional<std::optional<Dictation>> waiting;
        store.newest_waiting(&context, [&](std::optional<Dictation> row) { waiting = row; });
        QTRY_VERIFY(waiting.has_value());
        // The row is interrupted and its audio exists, which would make it a candidate in the
        // database. The store has to leave it out because its ticket is not finished.
        QVERIFY(!waiting->has_value());

        store.finish(ticket, Status::failed, { .error = QString("The network went away.") });
        // Without the reset, the wait below would pass at once on the first answer.
        waiting.reset();
        store.newest_waiting(&context, [&](std::optional<Dictation> row) { waiting = row; });
        QTRY_VERIFY(waiting.has_value());
        QCOMPARE(waiting->value().audio_path, audio);
        QVERIFY(QFileInfo::exists(audio));
    }

    void a_row_of_an_earlier_run_is_finished_by_its_id()
    {
        QTemporaryDir dir;
        const QString audio = dir.filePath("recordings/take.wav");
        qint64 id = 0;
        {
            // given a run whose dictation failed with its audio kept
            HistoryStore store(dir.path());
            settle(store);
            QFile file(audio);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("RIFF");
            file.close();
            QObject context;
            // The ticket belongs to this store, so the row id is fetched through the callback; a
            // later run can name the row only by that id.
            store.finish(store.begin({ "batch", "mic", {}, audio }, &context, [&](qint64 row) { id = row; }),
                         Status::failed, { .error = QString("Service unavailable.") });
            QTRY_VERIFY(id > 0);
        }

        // when a later run sends it again and it is typed
        HistoryStore store(dir.path());
        // Under the default policy delivered audio is dropped. The row is still failed at this
        // point and its audio is waiting, so the file can go only once the row has been finished
        // below.
        store.set_retention({});
        store.change_row(id, { .raw_text = QString("hello") });
        // An empty string that is given clears the stored error, whereas raw_text, left out here,
        // keeps what change_row wrote.
        store.finish_row(id, Status::delivered, { .text = QString("Hello."), .error = QString() });
        // No row has this id. The call must neither create one nor disturb the real one, hence the
        // single row expected below.
        store.finish_row(id + 100, Status::delivered, { .text = QString("nobody") });

        // then the row is delivered with the texts, the error is gone, and so is its audio
        const Dictations rows = listed(store);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].id, id);
        QCOMPARE(rows[0].status, Status::delivered);
        QCOMPARE(rows[0].raw_text, QString("hello"));
        QCOMPARE(rows[0].text, QString("Hello."));
        QCOMPARE(rows[0].error, QString());
        QCOMPARE(rows[0].audio_path, QString());
        QVERIFY(!QFileInfo::exists(audio));
    }

    void writes_handed_over_before_destruction_are_kept()
    {
        QTemporaryDir dir;
        {
            HistoryStore store(dir.path());
            // Nothing waits for these hundred calls, so leaving the scope may destroy the store
            // with many still queued; the destructor has to see them through.
            for (int i = 0; i < 50; ++i)
                store.finish(store.begin({ "live", "mic", {}, {} }), Status::delivered, { .text = QString::number(i) });
        }
        HistoryDatabase db(dir.path());
        QVERIFY(db.open());
        QCOMPARE(db.list().size(), 50);
        // The newest row holds the last text, so the queue was emptied in order and to its end.
        QCOMPARE(db.list().value(0).text, QString("49"));
    }

    void unreadable_database_is_reported_once()
    {
        QTemporaryDir dir;
        QFile broken(dir.filePath("history.sqlite3"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write(QByteArray(8192, '\x17'));
        broken.close();

        HistoryStore store(dir.path());
        QSignalSpy opened(&store, &HistoryStore::opened);
        // The spy is attached before this thread runs its event loop. The settle further down
        // gives a second report time to arrive before the signals are counted.
        QVERIFY(opened.wait(10000));
        QVERIFY(store.available());
        QVERIFY(store.moved_aside().startsWith(dir.filePath("history.sqlite3.broken-")));
        settle(store);
        QCOMPARE(opened.size(), 1);
    }

    void nothing_is_removed_before_a_policy_is_set()
    {
        QTemporaryDir dir;
        const QString audio = dir.filePath("kept.wav");
        {
            QFile file(audio);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Prepares the row without a store, so the delivered audio is already there when the
            // store first opens the folder.
            HistoryDatabase db(dir.path());
            QVERIFY(db.open());
            const qint64 id = db.begin({ "batch", "mic", {}, audio }, QDateTime::currentDateTimeUtc());
            db.finish(id, Status::delivered, { .text = QString("kept a week") }, QDateTime::currentDateTimeUtc());
        }
        HistoryStore store(dir.path());
        // Finishing a dictation is a moment at which retention could run; with no policy set yet,
        // the older audio has to survive it.
        store.finish(store.begin({ "batch", "mic", {}, {} }), Status::delivered);
        settle(store);
        QVERIFY(QFileInfo::exists(audio));
        // Seven days of audio are allowed and the row was finished moments ago, so it stays. The
        // default policy set next allows none, and the file goes.
        store.set_retention({ true, 7, 0 });
        settle(store);
        QVERIFY(QFileInfo::exists(audio));
        store.set_retention({});
        settle(store);
        QVERIFY(!QFileInfo::exists(audio));
    }

    void disk_cap_reports_audio_that_waits_for_text()
    {
        QTemporaryDir dir;
        HistoryStore store(dir.path());
        QSignalSpy over(&store, &HistoryStore::over_cap);
        settle(store);
        const QString audio = dir.filePath("recordings/long.wav");
        QFile file(audio);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(5000, 'a'));
        file.close();

        // A failed dictation waits for its text, so its 5000 bytes may not be removed to get below
        // a cap.
        store.finish(store.begin({ "batch", "mic", {}, audio }), Status::failed);
        store.set_retention({ true, 0, 1000 });
        // 5000 bytes exceed both caps, 1000 and then 2000, yet a single signal is expected:
        // staying over the cap is not reported again.
        store.set_retention({ true, 0, 2000 });
        settle(store);
        QTRY_COMPARE(over.size(), 1);
        QCOMPARE(over[0][0].toLongLong(), 5000);
        QVERIFY(QFileInfo::exists(audio));
    }

    // Given a process writing dictations step by step, when it is killed with SIGKILL in the middle, then the file
    // reopens without being moved aside, and every row is in one of the states its steps leave.
    void a_killed_writer_leaves_a_consistent_file()
    {
        QTemporaryDir dir;
        // The three rounds share one folder, so from the second on the writer opens a file that a
        // killed process left behind.
        for (int round = 0; round < 3; ++round) {
            QProcess child;
            child.setProgram(QStringLiteral(HISTORY_WRITER_CHILD));
            child.setArguments({ dir.path() });
            child.start();
            QVERIFY(child.waitForStarted());
            // Waits for 30, 70 and 110 finished dictations, so the kills land at different sizes
            // of the history.
            const int wanted = 30 + 40 * round;
            int finished = 0;
            // Each line is the number of the last finished dictation, so the newest line is the
            // count. The inner loop empties the buffer before the process is waited on again.
            while (finished < wanted && child.waitForReadyRead(10000))
                while (child.canReadLine())
                    finished = child.readLine().trimmed().toInt();
            QVERIFY2(finished >= wanted, qPrintable(child.readAllStandardError()));
            ::kill(pid_t(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished(10000));
            // Confirms that the signal ended the writer; had it exited by itself, the round would
            // prove nothing.
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        }

        HistoryDatabase db(dir.path());
        QVERIFY2(db.open(), qPrintable(db.error()));
        QCOMPARE(db.moved_aside(), QString());
        // The limit is far above the number of rows expected, so that the listing does not cut any
        // off.
        const Dictations rows = db.list({}, 100000);
        QVERIFY(rows.size() >= 3 * 30);
        int delivered = 0;
        for (const Dictation &row : rows) {
            // The writer only ever begins these rows, so whenever the kill came they must hold
            // nothing more.
            if (row.target_app.startsWith("open ")) {
                QCOMPARE(row.status, Status::interrupted);
                QVERIFY(row.raw_text.isEmpty());
                continue;
            }
            // Drops "app " and leaves the number: "app 17" gives "17", from which the expected
            // texts and duration are built.
            const QString word = row.target_app.mid(4);
            QVERIFY(row.target_app.startsWith("app "));
            if (row.status == Status::delivered) {
                ++delivered;
                QCOMPARE(row.raw_text, "raw " + word);
                QCOMPARE(row.text, ("text " + word).repeated(50));
                QCOMPARE(row.duration_ms, word.toLongLong());
                QVERIFY(row.finished_at.isValid());
            } else {
                // An unfinished row may have stopped after begin or after the raw text. Half a raw
                // text, or a final text without the delivered status, would mean that a step was
                // written in part.
                QCOMPARE(row.status, Status::interrupted);
                QVERIFY(row.text.isEmpty());
                QVERIFY(row.raw_text.isEmpty() || row.raw_text == "raw " + word);
            }
        }
        // The writer prints a number after the store has settled, so each printed dictation must
        // have survived: at least 210 over the three rounds.
        QVERIFY(delivered >= 30 + 70 + 110);
        // The file must also still take new rows, not just be readable.
        QVERIFY(db.begin({ "batch", "mic", {}, {} }, QDateTime::currentDateTimeUtc()) > 0);
    }
};

// A QCoreApplication without a GUI is enough, but it is needed: the waits above run its event loop
// to receive the store's answers.
QTEST_GUILESS_MAIN(TestHistoryStore)
#include "test_history_store.moc"
