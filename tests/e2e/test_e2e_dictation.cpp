// Dictation the way a user does it: Start on the real widget, a click into a target window, speech into the
// virtual microphone, Stop; the target window must end up holding the text.
#include "e2e/desk_steps.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <csignal>

using namespace murmex::e2e;
using murmex::fakes::FakeSpeechService;

class TestE2eDictation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(DesktopRig::missing_parts().isEmpty(),
                 qPrintable("the test desktop lacks: " + DesktopRig::missing_parts()));
    }

    void target_is_chosen_by_a_left_click_elsewhere_data()
    {
        QTest::addColumn<double>("scale");
        QTest::newRow("scale 1") << 1.0;
        QTest::newRow("scale 2") << 2.0;
    }

    // Given Start pressed, when the user right-clicks the target and clicks on the widget itself, then neither
    // counts as the target; a left click into the target selects it and leaves it with the keyboard focus. On a
    // screen scaled by 2 the widget's own area is still recognised.
    void target_is_chosen_by_a_left_click_elsewhere()
    {
        QFETCH(double, scale);
        DesktopRig rig;
        if (scale != 1.0)
            rig.extra_environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
        Desk desk;
        CHECKED(open_desk(rig, { { "mode", "Batch" } }, desk));
        QVERIFY(rig.click(DesktopRig::action_button(desk.widget.rect, scale)));
        QTRY_COMPARE_WITH_TIMEOUT(count_of(rig, "api_check_ok"), 1, FLOW_TIMEOUT_MS);

        const QPoint target = DesktopRig::free_point(desk.target.rect, desk.widget.rect);
        QVERIFY(rig.click(target, 3));
        QVERIFY(rig.click(desk.widget.rect.topLeft() + QPoint(40, desk.widget.rect.height() / 2)));
        // Nothing is expected to happen, so there is no condition to wait for: the listener gets a moment to
        // (wrongly) react.
        QTest::qWait(1500);
        QCOMPARE(count_of(rig, "target_selected"), 0);

        QVERIFY(rig.click(target));
        QTRY_COMPARE_WITH_TIMEOUT(count_of(rig, "target_selected"), 1, FLOW_TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(rig.event("recording_started").has_value(), FLOW_TIMEOUT_MS);
        QCOMPARE(DesktopRig::run(QStringLiteral("xdotool"), { QStringLiteral("getwindowfocus") }).trimmed(),
                 desk.target.id);
    }

    void batch_dictation_types_processed_transcript_data()
    {
        QTest::addColumn<QString>("web_service");
        QTest::newRow("web service answering") << "answering";
        QTest::newRow("web service down") << "down";
        QTest::newRow("web service accepts, never answers") << "never";
        QTest::newRow("web service drips bytes") << "drip";
    }

    // Given the email profile, a replacement and a dictionary term, when the user dictates in Batch mode, then the
    // target holds the processed transcript, the recording is deleted and the log tells the session in order;
    // without the web service, or with one that takes the request and never finishes its answer, the same
    // dictation works on the local settings and nothing waits on it.
    void batch_dictation_types_processed_transcript()
    {
        QFETCH(QString, web_service);
        DesktopRig rig;
        rig.speech.with([](FakeSpeechService &service) {
            service.transcription_text
                = QStringLiteral("um please send the acme corp report new paragraph thanks from voxtral");
            return 0;
        });
        if (web_service == "down")
            rig.stop_web_service();
        if (web_service == "never" || web_service == "drip") {
            // Valid JSON once whole, but at one byte per second it never is within the test.
            murmex::fakes::FakeAnswer stalled;
            stalled.body = QByteArray(4096, ' ') + "{}";
            stalled.delivery = web_service == "never" ? murmex::fakes::Delivery::never : murmex::fakes::Delivery::drip;
            stalled.drip_interval_ms = 1000;
            rig.web->set_answer(QStringLiteral("/api/runtime-config"), stalled);
        }
        Desk desk;
        const Json config = { { "mode", "Batch" },
                              { "dictation_profile", "email" },
                              { "text_replacements", { { "acme corp", "ACME Corporation" } } },
                              { "personal_dictionary", { "Voxtral" } } };
        CHECKED(open_desk(rig, config, desk));
        const QString wav = rig.speech_wav(QStringLiteral("Please send the report. Thanks."));

        CHECKED(start_session(rig, desk, "recording_started"));
        CHECKED(play(rig, wav));
        QVERIFY(rig.click(DesktopRig::action_button(desk.widget.rect)));

        const QString expected = QStringLiteral("Please send the ACME Corporation report\n\nthanks from Voxtral.");
        QTRY_COMPARE_WITH_TIMEOUT(rig.target_text(), expected, FLOW_TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(rig.upload_files().isEmpty(), FLOW_TIMEOUT_MS);
        QCOMPARE(rig.speech.with([](FakeSpeechService &service) { return service.rest_requests; }), 1);

        // Each event's line is written by a thread of its own, so an earlier one may still be on its way.
        QTRY_COMPARE_WITH_TIMEOUT(rig.event_types(),
                                  QStringList({ "api_check_ok", "target_selected", "recording_started",
                                                "recording_stopping", "batch_transcribed" }),
                                  FLOW_TIMEOUT_MS);
        const QList<Json> events = rig.events();
        const Json &first = events.front();
        QCOMPARE(QString::fromStdString(first["sessionId"].get<std::string>()).size(), 32);
        for (const Json &event : events) {
            QVERIFY(event["sessionId"] == first["sessionId"]);
            QVERIFY(event["mode"] == "batch");
            QVERIFY(event["source"] == "mic");
            QVERIFY(event["errorCode"] == "");
        }
        QVERIFY(events.back()["latencyMs"].get<long long>() > 0);
    }
    // Given a Batch dictation typed into the target, when a second one goes into the same field, then one space
    // keeps the two apart.
    void consecutive_batch_dictations_are_spaced()
    {
        DesktopRig rig;
        rig.speech.with([](FakeSpeechService &service) {
            service.transcription_text = QStringLiteral("Hello world.");
            return 0;
        });
        Desk desk;
        CHECKED(open_desk(rig, { { "mode", "Batch" } }, desk));
        const QString wav = rig.speech_wav(QStringLiteral("Hello world."));
        CHECKED(start_session(rig, desk, "recording_started"));
        CHECKED(play(rig, wav));
        QVERIFY(rig.click(DesktopRig::action_button(desk.widget.rect)));
        QTRY_COMPARE_WITH_TIMEOUT(rig.target_text(), QStringLiteral("Hello world."), FLOW_TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(count_of(rig, "batch_transcribed"), 1, FLOW_TIMEOUT_MS);

        rig.speech.with([](FakeSpeechService &service) {
            service.transcription_text = QStringLiteral("Hello from the fake service.");
            return 0;
        });
        CHECKED(start_session(rig, desk, "recording_started"));
        CHECKED(play(rig, wav));
        QVERIFY(rig.click(DesktopRig::action_button(desk.widget.rect)));
        QTRY_COMPARE_WITH_TIMEOUT(rig.target_text(), QStringLiteral("Hello world. Hello from the fake service."),
                                  FLOW_TIMEOUT_MS);
    }

    void every_typing_mode_delivers_and_keeps_the_clipboard_data()
    {
        QTest::addColumn<QString>("typing_mode");
        QTest::newRow("compatible") << "compatible";
        QTest::newRow("fast") << "fast";
        QTest::newRow("paste") << "paste";
    }

    // Given a typing mode and a text of the user's own on the clipboard, when the user dictates in Batch mode, then
    // the target holds the transcript exactly, with its spoken line break, and the clipboard holds the user's text
    // (a paste gives it back).
    void every_typing_mode_delivers_and_keeps_the_clipboard()
    {
        QFETCH(QString, typing_mode);
        DesktopRig rig;
        rig.speech.with([](FakeSpeechService &service) {
            service.transcription_text = QStringLiteral("Grüße aus Köln 😀 中文 new line second line");
            return 0;
        });
        Desk desk;
        CHECKED(open_desk(rig, { { "mode", "Batch" }, { "typing_mode", typing_mode.toStdString() } }, desk));
        const QString own = QStringLiteral("the user's own clipboard, ünïcode ✓");
        CHECKED(set_clipboard(rig, own));
        CHECKED(start_session(rig, desk, "recording_started"));
        CHECKED(play(rig, rig.speech_wav(QStringLiteral("Greetings from Cologne."))));
        QVERIFY(rig.click(DesktopRig::action_button(desk.widget.rect)));

        QTRY_COMPARE_WITH_TIMEOUT(rig.target_text(), QStringLiteral("Grüße aus Köln 😀 中文\nsecond line"),
                                  FLOW_TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(rig.event("batch_transcribed").has_value(), FLOW_TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(clipboard(), own, START_TIMEOUT_MS);
        QVERIFY(!rig.event("typing_failed").has_value());
    }

    void spoken_enter_press_reaches_the_target_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("typing_mode");
        QTest::newRow("Batch, pasted") << "Batch"
                                       << "paste";
        QTest::newRow("Live, typed") << "Live"
                                     << "fast";
    }

    // Given voice commands on, when the user says "press enter" in the middle of a dictation, then the target gets
    // one Return key press at that point, whether the text is typed or pasted.
    void spoken_enter_press_reaches_the_target()
    {
        QFETCH(QString, mode);
        QFETCH(QString, typing_mode);
        const bool live = mode == "Live";
        DesktopRig rig;
        rig.speech.with([](FakeSpeechService &service) {
            service.transcription_text = QStringLiteral("send it, press enter. and more");
            service.deltas = { QStringLiteral("send it"), QStringLiteral(" press enter"), QStringLiteral(" and more") };
            return 0;
        });
        Desk desk;
        CHECKED(open_desk(rig, { { "mode", mode.toStdString() }, { "typing_mode", typing_mode.toStdString() } }, desk));
        CHECKED(start_session(rig, desk, live ? "live_started" : "recording_started"));
        CHECKED(play(rig, rig.speech_wav(QStringLiteral("Send it, press enter, and more words after it."))));
        QVERIFY(rig.click(DesktopRig::action_button(desk.widget.rect)));

        QTRY_COMPARE_WITH_TIMEOUT(rig.target_text(), QStringLiteral("send it\nand more"), FLOW_TIMEOUT_MS);
        const QString return_key = QString::number(Qt::Key_Return);
        QCOMPARE(rig.target_keys().count(return_key), 1);
        QVERIFY(!rig.event("typing_failed").has_value());
    }

    void refused_key_points_to_the_settings_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("Live") << "Live";
        QTest::newRow("Batch") << "Batch";
    }

    // Given a speech key that the service turns down, when the user dictates, then the session ends at once with
    // a message that points to the key field: no second attempt and no switch to the system output.
    void refused_key_points_to_the_settings()
    {
        QFETCH(QString, mode);
        DesktopRig rig;
        rig.speech.with([](FakeSpeechService &service) {
            service.api_key = QStringLiteral("a-different-key");
            return 0;
        });
        Desk desk;
        CHECKED(open_desk(rig, { { "mode", mode.toStdString() }, { "source", "mic" } }, desk));
        if (mode == "Live") {
            CHECKED(start_session(rig, desk, "target_selected"));
        } else {
            CHECKED(start_session(rig, desk, "recording_started"));
            CHECKED(play(rig, rig.speech_wav(QStringLiteral("Hello there."))));
            QVERIFY(rig.click(DesktopRig::action_button(desk.widget.rect)));
        }
        QTRY_VERIFY_WITH_TIMEOUT(rig.event("transcription_error").has_value(), FLOW_TIMEOUT_MS);
        const std::string detail = (*rig.event("transcription_error"))["detail"].get<std::string>();
        QVERIFY2(QString::fromStdString(detail).contains(QStringLiteral("Settings > System > Runtime")),
                 detail.c_str());
        QVERIFY(!rig.event("fallback_used").has_value());
        const int attempts = rig.speech.with([&mode](FakeSpeechService &service) {
            return mode == "Live" ? service.upgrade_requests : service.rest_requests;
        });
        QCOMPARE(attempts, 1);
        QTRY_VERIFY_WITH_TIMEOUT(rig.upload_files().isEmpty(), FLOW_TIMEOUT_MS);
    }

    void termination_request_closes_the_widget_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    // Given a Batch recording under way, when the system asks the widget to end, then it closes the way its close
    // button does: the process ends on its own with success and leaves no recording behind.
    void termination_request_closes_the_widget()
    {
        QFETCH(int, signal);
        DesktopRig rig;
        Desk desk;
        CHECKED(open_desk(rig, { { "mode", "Batch" } }, desk));
        CHECKED(start_session(rig, desk, "recording_started"));
        CHECKED(play(rig, rig.speech_wav(QStringLiteral("Hello there."))));
        QCOMPARE(::kill(pid_t(desk.murmex->processId()), signal), 0);
        QTRY_COMPARE_WITH_TIMEOUT(desk.murmex->state(), QProcess::NotRunning, FLOW_TIMEOUT_MS);
        QCOMPARE(desk.murmex->exitStatus(), QProcess::NormalExit);
        QCOMPARE(desk.murmex->exitCode(), 0);
        QVERIFY(rig.upload_files().isEmpty());
    }

    // Given a Batch recording under way, when an update's restart asks the widget to close once idle (SIGUSR1),
    // then the dictation goes on and its text is typed, and only then does the widget close.
    void close_when_idle_waits_for_the_dictation()
    {
        DesktopRig rig;
        Desk desk;
        CHECKED(open_desk(rig, { { "mode", "Batch" } }, desk));
        CHECKED(start_session(rig, desk, "recording_started"));
        QCOMPARE(::kill(pid_t(desk.murmex->processId()), SIGUSR1), 0);
        CHECKED(play(rig, rig.speech_wav(QStringLiteral("Hello there."))));
        QCOMPARE(desk.murmex->state(), QProcess::Running);
        QVERIFY(rig.click(DesktopRig::action_button(desk.widget.rect)));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.target_text().isEmpty(), FLOW_TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(desk.murmex->state(), QProcess::NotRunning, FLOW_TIMEOUT_MS);
        QCOMPARE(desk.murmex->exitStatus(), QProcess::NormalExit);
        QCOMPARE(desk.murmex->exitCode(), 0);
        QVERIFY(rig.upload_files().isEmpty());
    }

    // Given Live mode, when the user speaks, then the recognised pieces are typed while the speech still plays; the
    // last words, which the service holds back until the audio ends, are typed after Stop. Spaces go where the
    // service starts a word: a piece without one in front goes on with the word before, however the pieces fall
    // into chunks.
    void live_dictation_types_while_speaking()
    {
        DesktopRig rig;
        rig.speech.with([](FakeSpeechService &service) {
            service.deltas
                = { QStringLiteral("Hello"), QStringLiteral(" wor"), QStringLiteral("ld."), QStringLiteral(" Next") };
            return 0;
        });
        Desk desk;
        CHECKED(open_desk(rig, { { "mode", "Live" } }, desk));
        const QString wav = rig.speech_wav(
            QStringLiteral("Hello world. This is a longer sentence, spoken slowly, so that the words keep coming for a "
                           "good while before the speaker stops."));

        CHECKED(start_session(rig, desk, "live_started"));
        QProcess *player = rig.play_sound(wav);
        QTRY_COMPARE_WITH_TIMEOUT(rig.target_text(), QStringLiteral("Hello world."), FLOW_TIMEOUT_MS);
        QCOMPARE(player->state(), QProcess::Running);
        QTRY_VERIFY_WITH_TIMEOUT(player->state() == QProcess::NotRunning, FLOW_TIMEOUT_MS);

        QVERIFY(rig.click(DesktopRig::action_button(desk.widget.rect)));
        QTRY_COMPARE_WITH_TIMEOUT(rig.target_text(), QStringLiteral("Hello world. Next"), FLOW_TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(
            first_occurrences(rig.event_types()),
            QStringList({ "api_check_ok", "target_selected", "live_started", "recording_stopping", "live_completed" }),
            FLOW_TIMEOUT_MS);
        const auto upgrade_key
            = rig.speech.with([](FakeSpeechService &service) { return service.upgrade_authorization; });
        QCOMPARE(upgrade_key, QByteArray("Bearer ") + DesktopRig::SPEECH_KEY);
    }

    void live_last_words_after_a_slow_end_data()
    {
        QTest::addColumn<bool>("answers");
        QTest::newRow("answered after 2.5 s") << true;
        QTest::newRow("never answered") << false;
    }

    // Given a service that takes its time over the end of the audio, when the user stops, then the last words it
    // held back are still typed; when it never answers, the message strip tells the user and the log says so.
    void live_last_words_after_a_slow_end()
    {
        QFETCH(bool, answers);
        DesktopRig rig;
        rig.speech.with([answers](FakeSpeechService &service) {
            service.deltas = { QStringLiteral("Hello there."), QStringLiteral(" And the last words.") };
            service.done_delay_ms = 2500;
            service.answers_end = answers;
            return 0;
        });
        Desk desk;
        CHECKED(open_desk(rig, { { "mode", "Live" } }, desk));
        CHECKED(start_session(rig, desk, "live_started"));
        CHECKED(play(rig, rig.speech_wav(QStringLiteral("Hello there, and the last words."))));
        QTRY_COMPARE_WITH_TIMEOUT(rig.target_text(), QStringLiteral("Hello there."), FLOW_TIMEOUT_MS);
        QVERIFY(rig.click(DesktopRig::action_button(desk.widget.rect)));

        if (answers) {
            QTRY_COMPARE_WITH_TIMEOUT(rig.target_text(), QStringLiteral("Hello there. And the last words."),
                                      FLOW_TIMEOUT_MS);
            QTRY_VERIFY_WITH_TIMEOUT(rig.event("live_completed").has_value(), FLOW_TIMEOUT_MS);
            QVERIFY(!rig.event("live_last_words_missing").has_value());
        } else {
            QVERIFY(rig.wait_for_window(QStringLiteral("Murmex message"), FLOW_TIMEOUT_MS).has_value());
            QTRY_VERIFY_WITH_TIMEOUT(rig.event("live_last_words_missing").has_value(), FLOW_TIMEOUT_MS);
            QVERIFY(!rig.event("live_completed").has_value());
            QCOMPARE(rig.target_text(), QStringLiteral("Hello there."));
        }
    }
};

QTEST_MAIN(TestE2eDictation)
#include "test_e2e_dictation.moc"
