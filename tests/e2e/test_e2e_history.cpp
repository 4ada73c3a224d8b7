// The dictation history of the real widget: each Batch dictation leaves a row in history.sqlite3 beside the event
// log, its recording stays until the text was delivered, and Retry sends a kept recording again.
#include "e2e/desk_steps.h"
#include "e2e/history_rows.h"
#include "speech/polisher.h"

#include <QElapsedTimer>
#include <QTest>

using namespace murmex::e2e;
using murmex::fakes::FakeChatCompletions;
using murmex::fakes::FakeSpeechService;

namespace
{

const QString SETTINGS_TITLE = QStringLiteral("Murmex Settings");
// Places in the settings window, which has a fixed 500 × 650 layout: the History tab, and the Retry of its first row.
const QPoint HISTORY_TAB(290, 100);
const QPoint FIRST_RETRY(381, 296);

int rest_requests(DesktopRig &rig)
{
    return rig.speech.with([](FakeSpeechService &service) { return service.rest_requests; });
}

void answer_with(DesktopRig &rig, int status, int drip_ms = 0)
{
    rig.speech.with([status, drip_ms](FakeSpeechService &service) {
        service.transcription_text = QStringLiteral("Hello world.");
        service.rest_status = status;
        service.drip_ms = drip_ms;
        return 0;
    });
}

// A dictation into the target, stopped once the speech has played.
void dictate(DesktopRig &rig, const Desk &desk)
{
    CHECKED(start_session(rig, desk, "recording_started"));
    QTRY_COMPARE_WITH_TIMEOUT(newest_status(rig), QStringLiteral("interrupted"), START_TIMEOUT_MS);
    CHECKED(play(rig, rig.speech_wav(QStringLiteral("Hello world."))));
    QVERIFY(rig.click(DesktopRig::action_button(desk.widget.rect)));
}

// The button offers Retry: a click runs the pre-flight, a click into the target chooses it, and the kept recording
// is sent without a new one being made; its text is typed and the row is delivered with its audio gone.
void retry_types_the_text(DesktopRig &rig, const Desk &desk)
{
    const int recordings = count_of(rig, "recording_started");
    const int requests = rest_requests(rig);
    CHECKED(start_session(rig, desk, "retry_started"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.target_text(), QStringLiteral("Hello world."), FLOW_TIMEOUT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(newest_status(rig), QStringLiteral("delivered"), FLOW_TIMEOUT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(kept_recordings(rig), 0, FLOW_TIMEOUT_MS);
    const Row row = *newest_row(rig);
    QCOMPARE(row.text, QStringLiteral("Hello world."));
    QVERIFY(row.error.isEmpty());
    QVERIFY(row.audio_path.isEmpty());
    QCOMPARE(count_of(rig, "recording_started"), recordings);
    QCOMPARE(rest_requests(rig), requests + 1);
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

    // Given a speech service that fails at the stop and then a service that fails a retry too, when it answers
    // again, then Retry sends the kept recording and its text is typed.
    void retry_after_a_failed_upload_types_the_text()
    {
        DesktopRig rig;
        answer_with(rig, 503);
        Desk desk;
        CHECKED(open_desk(rig, { { "mode", "Batch" } }, desk));
        CHECKED(dictate(rig, desk));
        QTRY_COMPARE_WITH_TIMEOUT(newest_status(rig), QStringLiteral("failed"), FLOW_TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(count_of(rig, "transcription_error"), 1, FLOW_TIMEOUT_MS);
        CHECKED(keep_screenshot(rig.grab(desk.widget.rect), QStringLiteral("widget-retry")));

        CHECKED(start_session(rig, desk, "retry_started"));
        QTRY_COMPARE_WITH_TIMEOUT(count_of(rig, "transcription_error"), 2, FLOW_TIMEOUT_MS);
        QCOMPARE(newest_status(rig), QStringLiteral("failed"));
        QCOMPARE(kept_recordings(rig), 1);

        answer_with(rig, 200);
        CHECKED(retry_types_the_text(rig, desk));
    }

    // Given a dictation that failed, when the user presses its Retry in the settings window's History tab, then the
    // widget, another process, runs Retry for that row as its own button does: the pre-flight, the target click, the
    // text typed, the row delivered.
    void retry_from_the_history_tab_types_the_text()
    {
        DesktopRig rig;
        answer_with(rig, 503);
        Desk desk;
        CHECKED(open_desk(rig, { { "mode", "Batch" } }, desk));
        CHECKED(dictate(rig, desk));
        QTRY_COMPARE_WITH_TIMEOUT(newest_status(rig), QStringLiteral("failed"), FLOW_TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(count_of(rig, "transcription_error"), 1, FLOW_TIMEOUT_MS);
        answer_with(rig, 200);

        QVERIFY(rig.click(DesktopRig::settings_button(desk.widget.rect)));
        const std::optional<WindowBox> settings = rig.wait_for_window(SETTINGS_TITLE, START_TIMEOUT_MS);
        QVERIFY(settings);
        QVERIFY(rig.click(settings->rect.topLeft() + HISTORY_TAB));
        CHECKED(wait_until_still(rig, settings->rect));
        const int checks = count_of(rig, "api_check_ok");
        QVERIFY(rig.click(settings->rect.topLeft() + FIRST_RETRY));
        QTRY_VERIFY_WITH_TIMEOUT(count_of(rig, "api_check_ok") > checks, FLOW_TIMEOUT_MS);
        const QPoint target = DesktopRig::free_point(desk.target.rect, desk.widget.rect);
        QVERIFY(!settings->rect.contains(target));
        QVERIFY(rig.click(target));
        QTRY_COMPARE_WITH_TIMEOUT(count_of(rig, "retry_started"), 1, FLOW_TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(rig.target_text(), QStringLiteral("Hello world."), FLOW_TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(newest_status(rig), QStringLiteral("delivered"), FLOW_TIMEOUT_MS);
        QCOMPARE(count_of(rig, "recording_started"), 1);
    }

    // Given a widget killed while its upload is under way, when it starts again, then it says a dictation was not
    // transcribed and Retry types its text.
    void retry_after_a_kill_types_the_text()
    {
        DesktopRig rig;
        answer_with(rig, 200, 1000);
        Desk desk;
        CHECKED(open_desk(rig, { { "mode", "Batch" } }, desk));
        CHECKED(dictate(rig, desk));
        QTRY_COMPARE_WITH_TIMEOUT(rest_requests(rig), 1, FLOW_TIMEOUT_MS);
        desk.murmex->kill();
        QVERIFY(desk.murmex->waitForFinished(START_TIMEOUT_MS));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.find_window(QStringLiteral("Murmex")), START_TIMEOUT_MS);
        QCOMPARE(newest_status(rig), QStringLiteral("interrupted"));
        QVERIFY(rig.target_text().isEmpty());

        answer_with(rig, 200);
        desk.murmex = rig.start_murmex();
        const std::optional<WindowBox> widget = rig.wait_for_window(QStringLiteral("Murmex"), START_TIMEOUT_MS);
        QVERIFY(widget);
        desk.widget = *widget;
        QTRY_COMPARE_WITH_TIMEOUT(count_of(rig, "retry_offered"), 1, START_TIMEOUT_MS);
        CHECKED(retry_types_the_text(rig, desk));
    }

    // Given a disk that stops taking the kept recording while the user speaks, when the user stops, then the take
    // held in memory is still uploaded whole; the service fails, the whole take waits for Retry, and Retry types it.
    void full_disk_during_the_recording_still_uploads_the_take()
    {
        DesktopRig rig;
        answer_with(rig, 503);
        Desk desk;
        CHECKED(open_desk(rig, { { "mode", "Batch" } }, desk));
        CHECKED(start_session(rig, desk, "recording_started"));
        QTRY_COMPARE_WITH_TIMEOUT(newest_status(rig), QStringLiteral("interrupted"), START_TIMEOUT_MS);
        // A file-size limit on the widget refuses writes past it as a full disk would: the kept file takes the
        // first second of the take and no more.
        const QString pid = QString::number(desk.murmex->processId());
        const auto limit = [&pid](const char *size) {
            int code = -1;
            DesktopRig::run(QStringLiteral("prlimit"),
                            { QStringLiteral("--pid"), pid, QStringLiteral("--fsize=") + size }, &code);
            QCOMPARE(code, 0);
        };
        CHECKED(limit("48000:"));
        CHECKED(play(rig, rig.speech_wav(QStringLiteral("Hello world."))));
        QTest::qWait(2500);
        CHECKED(limit("unlimited:"));
        QVERIFY(rig.click(DesktopRig::action_button(desk.widget.rect)));

        QTRY_COMPARE_WITH_TIMEOUT(newest_status(rig), QStringLiteral("failed"), FLOW_TIMEOUT_MS);
        QCOMPARE(rest_requests(rig), 1);
        const Row row = *newest_row(rig);
        QVERIFY(QFileInfo(row.audio_path).fileName().startsWith(QStringLiteral("voxtral_")));
        QCOMPARE(kept_recordings(rig), 0);

        answer_with(rig, 200);
        CHECKED(retry_types_the_text(rig, desk));
        QVERIFY(!QFile::exists(row.audio_path));
    }

    // Given a history file that is not a database, when the widget starts, then the file is moved aside, a new one
    // is started and a dictation is typed and recorded as usual.
    void corrupt_history_still_lets_a_dictation_work()
    {
        DesktopRig rig;
        answer_with(rig, 200);
        QFile broken(QDir(rig.folder()).filePath(QStringLiteral("history.sqlite3")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write(QByteArray(8192, 'x'));
        broken.close();
        Desk desk;
        CHECKED(open_desk(rig, { { "mode", "Batch" } }, desk));
        CHECKED(dictate(rig, desk));

        QTRY_COMPARE_WITH_TIMEOUT(rig.target_text(), QStringLiteral("Hello world."), FLOW_TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(newest_status(rig), QStringLiteral("delivered"), FLOW_TIMEOUT_MS);
        QCOMPARE(QDir(rig.folder()).entryList({ QStringLiteral("history.sqlite3.broken-*") }).size(), qsizetype(1));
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
