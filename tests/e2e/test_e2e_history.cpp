// The dictation history of the real widget: each Batch dictation leaves a row in history.sqlite3 beside the event
// log, and its recording stays until the text was delivered.
#include "e2e/desk_steps.h"
#include "speech/polisher.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

using namespace murmex::e2e;
using murmex::fakes::FakeChatCompletions;
using murmex::fakes::FakeSpeechService;

namespace
{

struct Row {
    QString status;
    QString text;
    QString error;
    QString audio_path;
    QString target_app;
};

// The newest row, read through a connection of its own, as any other reader of the file would.
std::optional<Row> newest_row(const DesktopRig &rig)
{
    std::optional<Row> row;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("e2e_history"));
        db.setDatabaseName(QDir(rig.folder()).filePath(QStringLiteral("history.sqlite3")));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral(
                    "SELECT status, text, error, audio_path, target_app FROM dictations ORDER BY id DESC "
                    "LIMIT 1"))
                && query.next())
                row = Row { query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                            query.value(3).toString(), query.value(4).toString() };
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("e2e_history"));
    return row;
}

QString newest_status(const DesktopRig &rig)
{
    const auto row = newest_row(rig);
    return row ? row->status : QString();
}

int kept_recordings(const DesktopRig &rig)
{
    return int(QDir(QDir(rig.folder()).filePath(QStringLiteral("recordings"))).entryList(QDir::Files).size());
}

} // namespace

class TestE2eHistory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(DesktopRig::missing_parts().isEmpty(),
                 qPrintable("the test desktop lacks: " + DesktopRig::missing_parts()));
    }

    void batch_dictation_leaves_a_row_data()
    {
        QTest::addColumn<int>("rest_status");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("recordings");
        QTest::newRow("typed") << 200 << "delivered" << 0;
        QTest::newRow("service unavailable") << 503 << "failed" << 1;
    }

    // Given a speech service that answers or fails, when the user dictates in Batch mode, then the history row names
    // the target's application and ends delivered with the text and no audio left, or failed with the error and the
    // recording kept for another try.
    void batch_dictation_leaves_a_row()
    {
        QFETCH(int, rest_status);
        QFETCH(QString, status);
        QFETCH(int, recordings);
        DesktopRig rig;
        rig.speech.with([rest_status](FakeSpeechService &service) {
            service.transcription_text = QStringLiteral("Hello world.");
            service.rest_status = rest_status;
            return 0;
        });
        Desk desk;
        CHECKED(open_desk(rig, { { "mode", "Batch" } }, desk));
        CHECKED(start_session(rig, desk, "recording_started"));
        QTRY_COMPARE_WITH_TIMEOUT(newest_status(rig), QStringLiteral("interrupted"), START_TIMEOUT_MS);
        CHECKED(play(rig, rig.speech_wav(QStringLiteral("Hello world."))));
        QVERIFY(rig.click(DesktopRig::action_button(desk.widget.rect)));

        QTRY_COMPARE_WITH_TIMEOUT(newest_status(rig), status, FLOW_TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(kept_recordings(rig), recordings, FLOW_TIMEOUT_MS);
        const Row row = *newest_row(rig);
        QCOMPARE(row.target_app, QStringLiteral("target_window"));
        if (rest_status == 200) {
            QCOMPARE(rig.target_text(), QStringLiteral("Hello world."));
            QCOMPARE(row.text, QStringLiteral("Hello world."));
            QVERIFY(row.audio_path.isEmpty());
        } else {
            QVERIFY(rig.target_text().isEmpty());
            QVERIFY(!row.error.isEmpty());
            QVERIFY(QFile::exists(row.audio_path));
        }
    }

    // Given polish on and a chat that never answers, when the user cancels the dictation while it is being
    // polished, then the chat request is given up at once: the row ends cancelled and nothing is typed, even after
    // the polish deadline. How long the end took is printed.
    void cancel_during_polish_ends_at_once()
    {
        DesktopRig rig;
        rig.speech.with([](FakeSpeechService &service) {
            service.transcription_text = QStringLiteral("Never typed.");
            service.chat.answer = FakeChatCompletions::Answer::silent;
            return 0;
        });
        Desk desk;
        CHECKED(open_desk(rig, { { "mode", "Batch" }, { "polish", "clean" } }, desk));
        CHECKED(start_session(rig, desk, "recording_started"));
        CHECKED(play(rig, rig.speech_wav(QStringLiteral("Never typed."))));
        QVERIFY(rig.click(DesktopRig::action_button(desk.widget.rect)));
        QTRY_COMPARE_WITH_TIMEOUT(rig.speech.with([](FakeSpeechService &service) { return service.chat.requests; }), 1,
                                  FLOW_TIMEOUT_MS);

        QElapsedTimer since_cancel;
        since_cancel.start();
        QProcess *cancel = rig.start_murmex({ QStringLiteral("--cancel") });
        QVERIFY(cancel->waitForFinished(START_TIMEOUT_MS));
        QCOMPARE(cancel->exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(newest_status(rig), QStringLiteral("cancelled"), FLOW_TIMEOUT_MS);
        qInfo("cancel to the dictation's end: %lld ms (the polish deadline is %lld ms)", since_cancel.elapsed(),
              static_cast<long long>(murmex::speech::POLISH_DEADLINE.count()));
        // Past the deadline, a polish still running would have typed the unpolished text.
        QTest::qWait(int(murmex::speech::POLISH_DEADLINE.count()) + 1000);
        QVERIFY(rig.target_text().isEmpty());
    }
};

QTEST_MAIN(TestE2eHistory)
#include "test_e2e_history.moc"
