// Recovery paths on the real widget: no microphone, a target window that is gone when the text is ready, a
// speech service that never finishes its answer, a realtime connection that goes silent, and one that keeps
// dropping.
#include "e2e/desk_steps.h"

using namespace murmex::e2e;
using murmex::fakes::FakeSpeechService;

namespace
{

// Pixels of the danger red in the action button: its cancel look draws the icon and the ring in it, while the busy
// and start looks have none.
int danger_pixels(const QImage &button)
{
    int count = 0;
    for (int y = 0; y < button.height(); ++y)
        for (int x = 0; x < button.width(); ++x) {
            const QColor colour = button.pixelColor(x, y);
            count += colour.red() > 180 && colour.green() < 120 && colour.blue() < 120;
        }
    return count;
}

} // namespace

class TestE2eRecovery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(DesktopRig::missing_parts().isEmpty(),
                 qPrintable("the test desktop lacks: " + DesktopRig::missing_parts()));
    }

    // Given a machine without a microphone, when the user dictates in Batch mode, then the system output is
    // recorded instead, the chip shows the fallback and the log names the source. Taking the virtual microphone out
    // of PulseAudio would not do: PulseAudio then makes a monitor the default input, so the microphone path still
    // opens. An ALSA configuration without devices leaves the microphone layer with no input at all, while system
    // audio, recorded through libpulse, stays.
    void batch_falls_back_to_system_audio()
    {
        DesktopRig rig;
        rig.speech.with([](FakeSpeechService &service) {
            service.transcription_text = QStringLiteral("from the speakers");
            return 0;
        });
        rig.without_microphone();
        Desk desk;
        CHECKED(open_desk(rig, { { "mode", "Batch" }, { "source", "mic" } }, desk));
        QTRY_VERIFY_WITH_TIMEOUT(amber_run(rig.grab(desk.widget.rect)) < 10, START_TIMEOUT_MS);

        CHECKED(start_session(rig, desk, "recording_started"));
        const auto fallback = rig.event("fallback_used");
        QVERIFY(fallback);
        QVERIFY((*fallback)["detail"] == "batch:system");
        QTRY_VERIFY_WITH_TIMEOUT(amber_run(rig.grab(desk.widget.rect)) > 20, START_TIMEOUT_MS);
        CHECKED(keep_screenshot(rig.grab(desk.widget.rect), QStringLiteral("widget-fallback-active")));

        CHECKED(play(rig, rig.speech_wav(QStringLiteral("From the speakers.")), QStringLiteral("speaker")));
        QVERIFY(rig.click(DesktopRig::action_button(desk.widget.rect)));
        QTRY_COMPARE_WITH_TIMEOUT(rig.target_text(), QStringLiteral("from the speakers"), FLOW_TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(rig.event("batch_transcribed").has_value(), FLOW_TIMEOUT_MS);
        QVERIFY((*rig.event("batch_transcribed"))["source"] == "system");
    }

    void closed_target_leaves_text_on_clipboard_data()
    {
        QTest::addColumn<QString>("typing_mode");
        QTest::newRow("keystrokes") << "compatible";
        QTest::newRow("paste") << "paste";
    }

    // Given a target window that closes during the recording, when the transcript arrives, then no key goes into
    // the void and the user is told: the raw text is on the clipboard, the widget says typing failed and offers
    // "Copy raw", which copies again and leads back to Start. A paste fails the same way.
    void closed_target_leaves_text_on_clipboard()
    {
        QFETCH(QString, typing_mode);
        DesktopRig rig;
        const QString text = QStringLiteral("Kept on the clipboard.");
        rig.speech.with([text](FakeSpeechService &service) {
            service.transcription_text = text;
            return 0;
        });
        Desk desk;
        CHECKED(open_desk(rig, { { "mode", "Batch" }, { "typing_mode", typing_mode.toStdString() } }, desk));
        CHECKED(set_clipboard(rig, QStringLiteral("something else")));
        CHECKED(start_session(rig, desk, "recording_started"));
        desk.target_process->terminate();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.find_window(TARGET_TITLE), START_TIMEOUT_MS);
        CHECKED(play(rig, rig.speech_wav(QStringLiteral("Kept on the clipboard."))));
        QVERIFY(rig.click(DesktopRig::action_button(desk.widget.rect)));

        QTRY_VERIFY_WITH_TIMEOUT(rig.event("batch_transcribed").has_value(), FLOW_TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(clipboard(), text, START_TIMEOUT_MS);
        QVERIFY(rig.target_text().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(rig.event("typing_failed").has_value(), START_TIMEOUT_MS);
        QVERIFY(rig.wait_for_window(QStringLiteral("Murmex message"), START_TIMEOUT_MS).has_value());
        QTRY_VERIFY_WITH_TIMEOUT(rig.upload_files().isEmpty(), FLOW_TIMEOUT_MS);

        // "Copy raw" copies again and returns to Start; the next press opens a new session.
        CHECKED(set_clipboard(rig, QStringLiteral("something else")));
        QCOMPARE(count_of(rig, "api_check_ok"), 1);
        QVERIFY(rig.click(DesktopRig::action_button(desk.widget.rect)));
        QTRY_COMPARE_WITH_TIMEOUT(clipboard(), text, START_TIMEOUT_MS);
        QCOMPARE(count_of(rig, "api_check_ok"), 1);
        QVERIFY(rig.click(DesktopRig::action_button(desk.widget.rect)));
        QTRY_COMPARE_WITH_TIMEOUT(count_of(rig, "api_check_ok"), 2, FLOW_TIMEOUT_MS);
    }

    // Given a speech service that answers 200 and then sends its body a byte a second, when the user stops a Batch
    // dictation, then the button soon offers Cancel; a click on it returns the widget to Ready with nothing typed
    // and the recording kept, and the next click starts a new session.
    void dripping_answer_can_be_cancelled()
    {
        DesktopRig rig;
        const auto service = [&rig](auto call) { return rig.speech.with(call); };
        service([](FakeSpeechService &fake) {
            fake.transcription_text = QStringLiteral("Never typed.");
            fake.drip_ms = 1000;
            return 0;
        });
        Desk desk;
        CHECKED(open_desk(rig, { { "mode", "Batch" } }, desk));
        const QPoint button = DesktopRig::action_button(desk.widget.rect);
        const QRect button_area(button - QPoint(20, 20), QSize(40, 40));
        CHECKED(start_session(rig, desk, "recording_started"));
        CHECKED(play(rig, rig.speech_wav(QStringLiteral("Never typed."))));
        QCOMPARE(danger_pixels(rig.grab(button_area)), 0);
        QVERIFY(rig.click(button));
        QTRY_COMPARE_WITH_TIMEOUT(service([](FakeSpeechService &fake) { return fake.rest_requests; }), 1,
                                  FLOW_TIMEOUT_MS);

        QTRY_VERIFY_WITH_TIMEOUT(danger_pixels(rig.grab(button_area)) > 20, START_TIMEOUT_MS);
        CHECKED(keep_screenshot(rig.grab(desk.widget.rect), QStringLiteral("widget-batch-cancel")));
        QVERIFY(rig.click(button));
        QTRY_COMPARE_WITH_TIMEOUT(count_of(rig, "batch_cancelled"), 1, START_TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(danger_pixels(rig.grab(button_area)), 0, START_TIMEOUT_MS);
        QVERIFY(rig.target_text().isEmpty());
        QCOMPARE(rig.upload_files().size(), qsizetype(1));
        QCOMPARE(count_of(rig, "transcription_error"), 0);

        QVERIFY(rig.click(button));
        QTRY_COMPARE_WITH_TIMEOUT(count_of(rig, "api_check_ok"), 2, FLOW_TIMEOUT_MS);
        QVERIFY(rig.target_text().isEmpty());
    }

    // Given a realtime service that goes silent once the session is open (no frames, no pongs, no socket error),
    // when the user dictates, then the widget notices within seconds, recovers on the microphone it was using and
    // types the words of the new stream: a lost connection is no reason to listen to the system output.
    void live_stream_that_goes_silent_recovers()
    {
        DesktopRig rig;
        const auto service = [&rig](auto call) { return rig.speech.with(call); };
        service([](FakeSpeechService &fake) {
            fake.deltas = { QStringLiteral("Heard again."), QStringLiteral("held") };
            fake.silent_sessions = 1;
            return 0;
        });
        const auto opened = [&] { return service([](FakeSpeechService &fake) { return fake.upgrade_requests; }); };
        Desk desk;
        CHECKED(open_desk(rig, { { "mode", "Live" }, { "source", "mic" }, { "live_retry_limit", 2 } }, desk));
        const QString wav = rig.speech_wav(QStringLiteral("Heard again, after the silence."));

        CHECKED(start_session(rig, desk, "live_started"));
        CHECKED(play(rig, wav));
        QTRY_COMPARE_WITH_TIMEOUT(count_of(rig, "live_error"), 1, FLOW_TIMEOUT_MS);
        QVERIFY(QString::fromStdString((*rig.event("live_error"))["detail"].get<std::string>())
                    .startsWith(QStringLiteral("Live transcription connection lost")));
        QTRY_COMPARE_WITH_TIMEOUT(opened(), 2, FLOW_TIMEOUT_MS);

        CHECKED(play(rig, wav));
        QTRY_COMPARE_WITH_TIMEOUT(rig.target_text(), QStringLiteral("Heard again."), FLOW_TIMEOUT_MS);
        QVERIFY(!rig.event("fallback_used").has_value());
        QVERIFY(amber_run(rig.grab(desk.widget.rect)) < 10);
        QCOMPARE(count_of(rig, "transcription_error"), 0);
        QCOMPARE(count_of(rig, "live_error"), 1);
    }

    // Given a realtime connection that drops, when it drops twice, then the session restarts on the microphone
    // each time and goes on typing what the user says; a third drop exceeds the retry limit and ends the session
    // with the error.
    void live_stream_recovers_then_gives_up()
    {
        DesktopRig rig;
        const auto service = [&rig](auto call) { return rig.speech.with(call); };
        service([](FakeSpeechService &fake) {
            fake.deltas = { QStringLiteral("Still here."), QStringLiteral("held") };
            return 0;
        });
        const auto opened = [&] { return service([](FakeSpeechService &fake) { return fake.open_connections; }); };
        const auto drop = [&] {
            service([](FakeSpeechService &fake) {
                fake.drop_connections();
                return 0;
            });
        };
        Desk desk;
        CHECKED(open_desk(rig, { { "mode", "Live" }, { "source", "mic" }, { "live_retry_limit", 2 } }, desk));

        CHECKED(start_session(rig, desk, "live_started"));
        for (int dropped = 1; dropped <= 2; ++dropped) {
            QTRY_COMPARE_WITH_TIMEOUT(opened(), dropped, FLOW_TIMEOUT_MS);
            drop();
            QTRY_COMPARE_WITH_TIMEOUT(count_of(rig, "live_error"), dropped, FLOW_TIMEOUT_MS);
        }
        QTRY_COMPARE_WITH_TIMEOUT(opened(), 3, FLOW_TIMEOUT_MS);
        CHECKED(play(rig, rig.speech_wav(QStringLiteral("Still here, still talking."))));
        QTRY_COMPARE_WITH_TIMEOUT(rig.target_text(), QStringLiteral("Still here."), FLOW_TIMEOUT_MS);
        QCOMPARE(count_of(rig, "transcription_error"), 0);

        drop();
        QTRY_COMPARE_WITH_TIMEOUT(count_of(rig, "transcription_error"), 1, FLOW_TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(count_of(rig, "live_error"), 3, FLOW_TIMEOUT_MS);
        // The error is shown in the message strip just below the pill, which leaves the focus where it was.
        const std::optional<WindowBox> message
            = rig.wait_for_window(QStringLiteral("Murmex message"), START_TIMEOUT_MS);
        QVERIFY(message);
        QVERIFY(message->rect.top() > desk.widget.rect.bottom());
        QVERIFY(DesktopRig::run(QStringLiteral("xdotool"), { QStringLiteral("getwindowfocus") }).trimmed()
                != message->id);
        const Json error = *rig.event("transcription_error");
        QVERIFY(!error["detail"].get<std::string>().empty());
        QVERIFY(error["detail"] == (*rig.event("live_error"))["detail"]);
        QCOMPARE(opened(), 3);
        QVERIFY(!rig.event("fallback_used").has_value());
    }

    // Given a machine without a microphone, when the user dictates in Live mode, then the failed capture moves the
    // session to the system output, and what plays there is typed.
    void live_falls_back_to_system_audio_without_a_microphone()
    {
        DesktopRig rig;
        rig.speech.with([](FakeSpeechService &fake) {
            fake.deltas = { QStringLiteral("From the speakers."), QStringLiteral("held") };
            return 0;
        });
        rig.without_microphone();
        Desk desk;
        CHECKED(open_desk(rig, { { "mode", "Live" }, { "source", "mic" }, { "live_retry_limit", 2 } }, desk));

        CHECKED(start_session(rig, desk, "live_started"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.event("fallback_used").has_value(), FLOW_TIMEOUT_MS);
        QVERIFY((*rig.event("fallback_used"))["detail"] == "live:system");
        QTRY_COMPARE_WITH_TIMEOUT(rig.speech.with([](FakeSpeechService &fake) { return fake.upgrade_requests; }), 2,
                                  FLOW_TIMEOUT_MS);
        CHECKED(play(rig, rig.speech_wav(QStringLiteral("From the speakers.")), QStringLiteral("speaker")));
        QTRY_COMPARE_WITH_TIMEOUT(rig.target_text(), QStringLiteral("From the speakers."), FLOW_TIMEOUT_MS);
        QCOMPARE(count_of(rig, "transcription_error"), 0);
    }
};

QTEST_MAIN(TestE2eRecovery)
#include "test_e2e_recovery.moc"
