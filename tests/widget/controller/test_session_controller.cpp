/*
 * Drives a session controller through whole dictations and checks what the user would see and what
 * reaches the speech service, the clipboard and the target window. Most table rows are scripts of
 * step names that run_step turns into clicks, presses or staged failures, and the test then
 * compares the final state of the view. The remaining tests call the controller and the Harness
 * directly where timing, the key cache or the order of events matters. Work is handed over through
 * the event loop, so a result can be checked only once h.settle() or a QTRY macro has let the loop
 * run.
 */
#include "session_fakes.h"

using namespace fakes;

// Steps of a scripted session; see run_step.
namespace
{

// Failure steps only set a switch on the Harness, so a script must name them before the step that
// is to meet them: "no_source" comes ahead of "target". An unknown name fails the row, so a
// misspelt step cannot pass unnoticed.
void run_step(Harness &h, const QString &step)
{
    if (step == "click") // full-size action button
        h.app->run_action_handler();
    else if (step == "mini") // minimised action button
        h.app->_on_action_click();
    else if (step == "target")
        h.press(100, 100);
    else if (step == "widget_edge") // bottom-right corner of the widget, edges included
        h.press(h.view.rect.x() + h.view.rect.width(), h.view.rect.y() + h.view.rect.height());
    else if (step == "right")
        h.press(100, 100, 3);
    else if (step == "release")
        h.press(100, 100, 1, false);
    else if (step == "hold_key")
        h.hold_key = true;
    else if (step == "key_arrives")
        h.hold_key = false;
    else if (step == "no_key")
        h.key_missing = true;
    else if (step == "no_listener")
        h.listener_available = false;
    else if (step == "no_source")
        h.failing_sources = QStringList { "mic", "system" };
    else if (step == "typing_fails")
        h.typing_works = false;
    else if (step == "service_fails")
        h.transcribe_error = QStringLiteral("Transcription failed: 500");
    else
        QFAIL(qPrintable("unknown step " + step));
    // While the key is held back the check cannot finish, so only events already waiting are run
    // and the controller stays in "Checking...". "key_arrives" clears the switch first and so
    // reaches settle(), which lets the held check complete.
    if (h.hold_key)
        QCoreApplication::processEvents();
    else
        h.settle();
}

} // namespace

class TestSessionController : public QObject
{
    Q_OBJECT

private slots:
    // The snack column is a fragment looked for in the last message; an empty one demands that no
    // message appeared during the whole script. Opacity is 0.85 only while a target is being
    // selected, so 1.0 also shows that selection was left properly.
    void transitions_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("snack");
        QTest::addColumn<double>("opacity");

        QTest::newRow("checking keeps the status") << QStringList { "hold_key", "click" } << "Checking..."
                                                   << "Ready"
                                                   << "" << 1.0;
        QTest::newRow("minimised click while checking cancels")
            << QStringList { "hold_key", "click", "mini" } << "Start"
            << "Ready"
            << "" << 1.0;
        // The second click cancels the check while its key request is still out. When the key then
        // arrives, the outcome belongs to a check that is over and must not move the button on to
        // "Cancel".
        QTest::newRow("cancelled check's late outcome is ignored")
            << QStringList { "hold_key", "click", "click", "key_arrives" } << "Start"
            << "Ready"
            << "" << 1.0;
        // The same script with one more click: ignoring the late outcome must not block a fresh
        // check, which goes on to target selection as usual.
        QTest::newRow("new check after a cancelled one")
            << QStringList { "hold_key", "click", "click", "key_arrives", "click" } << "Cancel"
            << "Click a target"
            << "" << 0.85;
        QTest::newRow("selecting target") << QStringList { "click" } << "Cancel"
                                          << "Click a target"
                                          << "" << 0.85;
        QTest::newRow("cancel") << QStringList { "click", "click" } << "Start"
                                << "Ready"
                                << "" << 1.0;
        QTest::newRow("pre-flight fails") << QStringList { "no_key", "click" } << "Start"
                                          << "Ready"
                                          << "Unable to initialize API: No speech API key" << 1.0;
        // The key check passes here, but without a listener no target press could ever be noticed,
        // so the session goes back to Start instead of waiting in selection.
        QTest::newRow("no global mouse hook") << QStringList { "no_listener", "click" } << "Start"
                                              << "Ready"
                                              << "global mouse hook" << 1.0;
        // The press lands at x + width, y + height, the outermost point that still counts as the
        // widget. It must not be taken as a target, and the selection goes on.
        QTest::newRow("press on the widget edge") << QStringList { "click", "widget_edge" } << "Cancel"
                                                  << "Click a target"
                                                  << "" << 0.85;
        // Only a press of the first button picks a target. Button 3 here, and the release in the
        // next row, leave the selection waiting.
        QTest::newRow("right press") << QStringList { "click", "right" } << "Cancel"
                                     << "Click a target"
                                     << "" << 0.85;
        QTest::newRow("release") << QStringList { "click", "release" } << "Cancel"
                                 << "Click a target"
                                 << "" << 0.85;
        QTest::newRow("recording") << QStringList { "click", "target" } << "Stop recording"
                                   << "Recording"
                                   << "" << 1.0;
        // Both sources fail, so the last message names the system device: the microphone failing
        // alone does not end the attempt.
        QTest::newRow("no source") << QStringList { "no_source", "click", "target" } << "Start"
                                   << "Ready"
                                   << "No system device" << 1.0;
        QTest::newRow("stop and type") << QStringList { "click", "target", "click" } << "Start"
                                       << "Ready"
                                       << "" << 1.0;
        // This script does not ask for a history to keep the take, so a failed transcription leads
        // back to Start and not to Retry.
        QTest::newRow("service error") << QStringList { "service_fails", "click", "target", "click" } << "Start"
                                       << "Ready"
                                       << "Transcription failed: 500" << 1.0;
        QTest::newRow("typing fails") << QStringList { "typing_fails", "click", "target", "click" } << "Copy raw"
                                      << "Ready"
                                      << "Typing failed. Raw transcript copied." << 1.0;
        // The last click acts on "Copy raw" and returns to Start. The typing message is still the
        // last one, so copying adds no message after it.
        QTest::newRow("copy raw") << QStringList { "typing_fails", "click", "target", "click", "click" } << "Start"
                                  << "Ready"
                                  << "Typing failed. Raw transcript copied." << 1.0;
    }

    void transitions()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, action);
        QFETCH(QString, status);
        QFETCH(QString, snack);
        QFETCH(double, opacity);
        Harness h;
        h.make();
        for (const QString &step : steps)
            run_step(h, step);
        QCOMPARE(h.view.action, action);
        QCOMPARE(h.view.status, status);
        QCOMPARE(h.view.opacity, opacity);
        // The whole list is printed on failure, because an unexpected message often tells which
        // step went wrong.
        if (snack.isEmpty())
            QVERIFY2(h.view.snacks.isEmpty(), qPrintable(h.view.snacks.join(" | ")));
        else
            QVERIFY2(!h.view.snacks.isEmpty() && h.view.snacks.last().contains(snack),
                     qPrintable(h.view.snacks.join(" | ")));
    }

    // begun counts how often the surroundings were started over the whole script; in_force tells
    // whether they still hold after its last step.
    void cues_and_quiet_media_last_as_long_as_the_recording_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("begun");
        QTest::addColumn<bool>("in_force");
        QTest::newRow("target selection") << QStringList { "click" } << 0 << false;
        QTest::newRow("recording") << QStringList { "click", "target" } << 1 << true;
        QTest::newRow("stop") << QStringList { "click", "target", "click" } << 1 << false;
        // The surroundings begin before the source is known to work, so the count is 1 although
        // nothing was recorded, and the failure has to undo them.
        QTest::newRow("source fails") << QStringList { "no_source", "click", "target" } << 1 << false;
        QTest::newRow("service fails") << QStringList { "service_fails", "click", "target", "click" } << 1 << false;
        // The first dictation begins and ends them by the third step, and the fifth step begins
        // them again: 2 in all, with the second still in force.
        QTest::newRow("two dictations") << QStringList { "click", "target", "click", "click", "target" } << 2 << true;
    }

    // Given the steps of a session, then what surrounds a recording begins as the recording does and is over once
    // the recording ended, however it ended; closing the window ends it too.
    void cues_and_quiet_media_last_as_long_as_the_recording()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, begun);
        QFETCH(bool, in_force);
        Harness h;
        h.make();
        for (const QString &step : steps)
            run_step(h, step);
        QCOMPARE(h.surroundings_begun, begun);
        QCOMPARE(h.surrounded, in_force);
        // Runs in each row, so it also covers closing when no recording is under way.
        h.app->_stop_any_active_work();
        QVERIFY(!h.surrounded);
    }

    void refused_key_ends_the_session_at_once_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("error");
        QTest::newRow("Batch, 401") << "Batch"
                                    << "API error [401]: Unauthorized";
        // The error is reported below with the kind "connection", so only its text, here "HTTP
        // 403", tells a refused key from a dropped connection that is worth a reconnect.
        QTest::newRow("Live, 403") << "Live"
                                   << "The speech service refused the live connection (HTTP 403). Check the speech "
                                      "API key.";
    }

    // Given a key the speech service turns down, then the session ends with a pointer to the key field: no retry,
    // no other source, and the next Start asks for the key again although the cache would still hold it.
    void refused_key_ends_the_session_at_once()
    {
        QFETCH(QString, mode);
        QFETCH(QString, error);
        Harness h(Record { { "mode", mode.toStdString() } });
        h.make();
        // Batch meets its error when the recording is sent, so it is staged beforehand. A Live
        // error comes through the stream's callback, and the stream exists only once recording has
        // begun.
        if (mode == "Batch")
            h.transcribe_error = error;
        h.begin_recording();
        if (mode == "Batch")
            h.app->run_action_handler();
        else
            h.stream()->callbacks.on_error(error, LiveErrorKind::connection);
        h.settle();
        QCOMPARE(h.view.snacks.last(), SessionController::REFUSED_KEY_MESSAGE);
        QCOMPARE(h.view.action, QStringLiteral("Start"));
        QVERIFY(h.events_of("fallback_used").empty());
        // One recorder in Batch or one stream in Live makes 1; a second source or a reconnect
        // would raise the sum. No pending timer means that no reconnect is planned for later
        // either.
        QCOMPARE(int(h.recorders_started.size()) + int(h.streams.size()), 1);
        QVERIFY(!h.pending_timer());

        const int asked = h.key_requests;
        h.app->run_action_handler();
        h.settle();
        QCOMPARE(h.key_requests, asked + 1);
    }

    // Given a key obtained moments ago, when the settings are saved, then the next Start obtains the key again.
    void saved_settings_drop_the_key_cache()
    {
        Harness h;
        h.make();
        h.begin_recording();
        h.app->run_action_handler();
        h.settle();
        // The clock stands still from here on, so the cached key would not have expired. A further
        // request can only come from the save, even though just the theme was changed.
        const int asked = h.key_requests;
        h.write_config(Record { { "theme", "light" } });
        h.app->_sync_settings_from_disk();
        h.app->run_action_handler();
        h.settle();
        QCOMPARE(h.key_requests, asked + 1);
    }

    void pre_flight_failure_forgets_the_key()
    {
        Harness h(Record { { "mode", "Live" } });
        h.make();
        h.begin_recording();
        h.app->run_action_handler();
        h.settle();
        QCOMPARE(h.stream()->key, QStringLiteral("key-1"));

        h.now += 200.0; // the cached key has expired
        h.key_missing = true;
        h.app->run_action_handler();
        h.settle();
        QCOMPARE(h.events_of("api_check_failed").size(), size_t(1));
        QCOMPARE(h.view.action, QStringLiteral("Start"));

        // The clock has not moved since the failed check, so this also shows that a failure is not
        // remembered: the next Start asks at once and uses the new key.
        h.key_missing = false;
        h.key = QStringLiteral("key-2");
        h.begin_recording();
        QCOMPARE(h.stream()->key, QStringLiteral("key-2"));
        QCOMPARE(h.key_requests, 3); // the first session, the failed check, this one
    }

    void cancel_then_late_target_press_is_ignored()
    {
        Harness h;
        h.make();
        h.app->run_action_handler();
        h.settle();
        // The press waits in the event queue while the direct call below takes effect at once.
        // When settle() then delivers the press, the selection is over and it must start nothing.
        h.press(100, 100); // posted, not yet run
        h.app->run_action_handler(); // Cancel runs first
        h.settle();
        QCOMPARE(h.view.action, QStringLiteral("Start"));
        QVERIFY(h.recorders_started.isEmpty());
        QVERIFY(h.listeners.back()->stopped);
        QVERIFY(h.events_of("target_selected").empty());
    }

    void undo_is_sent_before_any_text()
    {
        Harness h(Record { { "mode", "Live" } });
        h.make();
        h.begin_recording();
        auto stream = h.stream();
        stream->callbacks.on_delta("command undo last");
        h.settle();
        // The text waits until the pending timer fires, and it reaches the controller through the
        // event loop first, so settle() has to come before fire_timer().
        h.fire_timer();
        stream->callbacks.on_delta("Hi");
        h.settle();
        h.fire_timer();
        // The extra parentheses keep the comma between the two strings from splitting the macro's
        // arguments; braces alone do not protect it.
        QTRY_COMPARE(h.typed(), (QStringList { "shortcut:ctrl+z", "type:Hi" }));
    }

    void start_from_the_minimised_button_forgets_the_raw_transcript()
    {
        Harness h;
        h.make();
        h.typing_works = false;
        h.begin_recording();
        h.app->run_action_handler();
        h.settle();
        QCOMPARE(h.clipboard, QStringList { "hello there" });
        QCOMPARE(h.view.chip, QStringLiteral("Typing delayed"));
        QVERIFY(h.view.chip_shown);
        QCOMPARE(h.events_of("typing_failed").size(), size_t(1));

        // The full-size button would copy the raw transcript at this point. The minimised one
        // starts session 2 instead, so the old text and its failure mark must be gone or they
        // would leak into the new session.
        h.app->_on_action_click();
        h.settle();
        QCOMPARE(h.view.action, QStringLiteral("Cancel"));
        QVERIFY(h.app->last_raw_transcript().isEmpty());
        QVERIFY(!h.app->typing_failed_pending());
        QCOMPARE(h.app->session_id(), QStringLiteral("session-2"));
    }

    void mode_changed_mid_session_keeps_the_session_mode()
    {
        Harness h;
        h.make();
        h.begin_recording();
        // The new mode is saved and read while recording. The session must finish as it began: no
        // stream is opened, and the recording goes out as one upload whose text is typed.
        h.write_config(Record { { "mode", "Live" } });
        h.app->_sync_settings_from_disk();
        QCOMPARE(h.view.status, QStringLiteral("Recording")); // left alone while busy
        h.app->run_action_handler();
        h.settle();
        QCOMPARE(h.last_model, QStringLiteral("voxtral-mini-2507"));
        QVERIFY(h.streams.empty());
        QCOMPARE(h.typed(), QStringList { "type:hello there" });
        QCOMPARE(h.view.action, QStringLiteral("Start"));
    }

    void closing_twice_is_harmless()
    {
        Harness h;
        h.make();
        h.begin_recording();
        h.app->_stop_any_active_work();
        h.app->_stop_any_active_work();
        // Destroying the controller before the loop runs again checks that events still queued for
        // it do no harm when settle() delivers them.
        h.app.reset();
        h.settle();
        QVERIFY(h.wav_files.isEmpty()); // the recorder was dropped without a stop: nothing was written
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated moc code has to be
// included after it.
QTEST_GUILESS_MAIN(TestSessionController)
#include "test_session_controller.moc"
