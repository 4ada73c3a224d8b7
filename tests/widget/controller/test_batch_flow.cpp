/*
 * Takes Batch dictations from the first press to the typed text and checks what the user sees,
 * what reaches the keyboard and the log, and what becomes of the audio file. Each test sets up a
 * Harness, starts with begin_recording(), stops with a second run_action_handler() and settles
 * before comparing. Tests of cancelling and closing hold a worker inside transcription or typing
 * instead, and must release it before they settle. Two tables skip the session and call the
 * spacing and model rules directly.
 */
#include "session_fakes.h"

#include <QFileInfo>

using namespace fakes;

// Qt Test runs each private slot as a test; a slot ending in _data fills the rows for the slot of
// the same name, which then runs once per row with a fresh Harness.
class TestBatchFlow : public QObject
{
    Q_OBJECT

private slots:
    void falls_back_to_the_microphone()
    {
        // System audio fails to start, so the controller tries again with the microphone. The
        // failed source is not listed, and the recorder list therefore holds "mic" alone.
        Harness h(Record { { "source", "system" } });
        h.failing_sources = QStringList { "system" };
        h.make();
        h.begin_recording();
        QCOMPARE(h.recorders_started, QStringList { "mic" });
        QCOMPARE(h.view.chip, QStringLiteral("Fallback active"));
        QVERIFY(h.view.chip_shown);
        QCOMPARE(h.events_of("fallback_used").front().detail, QStringLiteral("batch:mic"));
        QCOMPARE(h.events_of("recording_started").front().source, QStringLiteral("mic"));
    }

    // Either switch is enough by itself: the first row turns fallback off in the settings while
    // the runtime flag allows it, the second leaves the settings alone and turns the flag off.
    void fallback_switched_off_data()
    {
        QTest::addColumn<Record>("settings");
        QTest::addColumn<bool>("runtime_flag");
        QTest::newRow("by the settings") << Record { { "source", "system" }, { "auto_fallback_enabled", false } }
                                         << true;
        QTest::newRow("by the runtime flag") << Record { { "source", "system" } } << false;
    }

    void fallback_switched_off()
    {
        QFETCH(Record, settings);
        QFETCH(bool, runtime_flag);
        Harness h(settings);
        auto runtime = std::make_shared<RuntimeTuning>();
        runtime->feature_flags = Record { { "autoFallback", runtime_flag } };
        // Placed before make(), so the flags are there whenever the controller first asks for its
        // runtime configuration.
        h.runtime = runtime;
        h.failing_sources = QStringList { "system" };
        h.make();
        h.begin_recording();
        // An empty list shows that the microphone was not tried either. The device's own message
        // goes to the user, and the button returns to "Start" instead of hanging in a half-started
        // session.
        QVERIFY(h.recorders_started.isEmpty());
        QCOMPARE(h.view.snacks, QStringList { "No system device" });
        QCOMPARE(h.events_of("recording_failed").size(), size_t(1));
        QCOMPARE(h.view.action, QStringLiteral("Start"));
    }

    // Each row gives the last character typed, the new text and the expected result. A space goes
    // in front after "d" or "."; none is added after whitespace, before a comma, question mark,
    // closing bracket or line break, or when nothing came before.
    void spacing_after_the_last_character_data()
    {
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("joined");
        QTest::newRow("after a letter") << "d"
                                        << "Next"
                                        << " Next";
        QTest::newRow("after a full stop") << "."
                                           << "Next"
                                           << " Next";
        QTest::newRow("after a space") << " "
                                       << "Next"
                                       << "Next";
        QTest::newRow("after a line break") << "\n"
                                            << "Next"
                                            << "Next";
        QTest::newRow("before a comma") << "d"
                                        << ", and"
                                        << ", and";
        QTest::newRow("before a question mark") << "d"
                                                << "?"
                                                << "?";
        QTest::newRow("before a closing bracket") << "d"
                                                  << ")"
                                                  << ")";
        // An opening bracket begins a new word, so unlike the closing one it gets the space: "d"
        // and "(so)" give " (so)".
        QTest::newRow("before an opening bracket") << "d"
                                                   << "(so)"
                                                   << " (so)";
        QTest::newRow("before a line break") << "d"
                                             << "\nNext"
                                             << "\nNext";
        QTest::newRow("nothing before") << ""
                                        << "Next"
                                        << "Next";
    }

    void spacing_after_the_last_character()
    {
        QFETCH(QString, last);
        QFETCH(QString, text);
        QFETCH(QString, joined);
        QCOMPARE(TextDelivery::joined_to_previous(last, text), joined);
    }

    // Given one Batch dictation delivered, when the next one goes into the same window, then it is kept a word
    // apart from the first; into another window, or after the first failed, it is typed as it is.
    void consecutive_dictations_data()
    {
        // In second_window, 7 is the window the first dictation went to, 8 is another one, and 0
        // means that the focused window cannot be told at all.
        QTest::addColumn<QString>("first");
        QTest::addColumn<bool>("first_typed");
        QTest::addColumn<int>("second_window");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("typed");
        QTest::newRow("same window, after a word") << "hello world" << true << 7 << "next"
                                                   << "type: next";
        QTest::newRow("same window, after a full stop") << "Hello world." << true << 7 << "Hello from"
                                                        << "type: Hello from";
        // The spoken command is typed as a line break, so the last character is whitespace and
        // "next" follows without a space.
        QTest::newRow("same window, after a line break") << "command new line" << true << 7 << "next"
                                                         << "type:next";
        QTest::newRow("same window, before a comma") << "hello world" << true << 7 << ", and more"
                                                     << "type:, and more";
        QTest::newRow("another window") << "hello world" << true << 8 << "next"
                                        << "type:next";
        // Two unknown windows must not count as the same one, or a space could land at the start
        // of an unrelated field.
        QTest::newRow("windows not told apart") << "hello world" << true << 0 << "next"
                                                << "type:next";
        // The first text never reached the window, so there is nothing to keep apart from.
        QTest::newRow("first not delivered") << "hello world" << false << 7 << "next"
                                             << "type:next";
    }

    void consecutive_dictations()
    {
        QFETCH(QString, first);
        QFETCH(bool, first_typed);
        QFETCH(int, second_window);
        QFETCH(QString, second);
        QFETCH(QString, typed);
        Harness h;
        h.make();
        // Cleared before the first dictation, so neither of the two knows its window.
        if (second_window == 0)
            h.focused_window.reset();
        h.transcript = first;
        h.typing_works = first_typed;
        h.begin_recording();
        h.app->run_action_handler();
        h.settle();
        if (!first_typed) {
            // The Copy-raw offer takes the first press.
            h.app->run_action_handler();
            h.settle();
        }
        // Changed only after the first dictation has been delivered, since that one has to go to
        // window 7.
        if (second_window != 0)
            h.focused_window = second_window;
        h.typing_works = true;
        h.transcript = second;
        // Marks where the second dictation's entries begin. Reading with value(0) gives an empty
        // string when nothing was added, so the comparison fails plainly instead of reading past
        // the end.
        const auto before = h.typed().size();
        h.begin_recording();
        h.app->run_action_handler();
        h.settle();
        QCOMPARE(h.typed().mid(before).value(0), typed);
    }

    // Every typing mode runs the voice actions and delivers the text the same way; only the pace differs.
    void transcripts_data()
    {
        QTest::addColumn<QString>("typing_mode");
        QTest::addColumn<QString>("pace");
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<QStringList>("keyboard");
        // Four modes with four transcripts each give sixteen rows.
        for (const auto &[mode, pace] : typing_modes()) {
            // Adds a row with the mode and pace already filled in and returns its address, so each
            // line below only streams the transcript and the expected keyboard entries.
            const auto row = [&](const char *name) {
                return &(QTest::addRow("%s, %s", *mode ? mode : "no key", name) << mode << pace);
            };
            *row("text") << "hello there" << QStringList { "type:hello there" };
            *row("empty") << "" << QStringList {};
            *row("undo only") << "command undo last" << QStringList { "shortcut:ctrl+z" };
            *row("spoken line break") << "command new line" << QStringList { "type:\n" };
        }
    }

    void transcripts()
    {
        QFETCH(QString, typing_mode);
        QFETCH(QString, pace);
        QFETCH(QString, transcript);
        QFETCH(QStringList, keyboard);
        // An empty mode passes no override at all, which is the "no key" case and must behave like
        // the others.
        Harness h(typing_mode.isEmpty() ? Record::object() : Record { { "typing_mode", typing_mode.toStdString() } });
        h.transcript = transcript;
        h.make();
        h.begin_recording();
        h.app->run_action_handler();
        h.settle();
        QCOMPARE(h.typed(), keyboard);
        // The empty transcript and the lone undo deliver no text, so their list of paces is empty
        // and the loop checks nothing; undo goes out as a shortcut, which has no pace.
        for (const QString &used : h.delivery_paces())
            QCOMPARE(used, pace);
        QVERIFY(h.view.snacks.isEmpty());
        QCOMPARE(h.view.action, QStringLiteral("Start"));
        QCOMPARE(h.view.status, QStringLiteral("Ready"));
        QCOMPARE(h.events_of("batch_transcribed").size(), size_t(1));
        // A delivered dictation leaves no audio behind: the temporary file is removed once its
        // transcript has been used.
        QVERIFY(!QFileInfo::exists(h.wav_files.value(0)));
    }

    // The kept column also chooses the exception the fake throws, so the rows differ in the type
    // of the error and not merely in its text.
    void failure_deletes_the_recording_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("kept");
        QTest::newRow("refused key") << "Invalid API key." << false;
        // Nothing is wrong with a recording the service finds too long: it stays for the user.
        QTest::newRow("too long for the service")
            << "API error [400]: The recording is too long for the speech service to transcribe in one request."
            << true;
    }

    void failure_deletes_the_recording()
    {
        QFETCH(QString, error);
        QFETCH(bool, kept);
        Harness h;
        h.transcribe_error = error;
        h.transcribe_error_keeps_recording = kept;
        h.make();
        h.begin_recording();
        h.app->run_action_handler();
        h.settle();
        // The service's message must reach the user unchanged. The file check at the end then
        // separates a recording that is dropped from one the user can still use.
        QCOMPARE(h.view.snacks, QStringList { error });
        QCOMPARE(h.events_of("batch_error").size(), size_t(1));
        QCOMPARE(h.events_of("transcription_error").size(), size_t(1));
        QCOMPARE(h.wav_files.size(), 1);
        QCOMPARE(QFileInfo::exists(h.wav_files[0]), kept);
    }

    // What the speech layer says of a transcript goes to the log: its own events, and the language heard with
    // the transcript's event.
    void speech_notices_and_the_language_reach_the_log()
    {
        Harness h;
        h.transcript_language = QStringLiteral("fr");
        // A notice is a pair of event type and detail. The controller has to log it under that
        // type, apart from the transcript's own event.
        h.transcript_notices = { { "model_fallback", "voxtral-mini-transcribe-3 -> voxtral-mini-2602" } };
        h.make();
        h.begin_recording();
        h.app->run_action_handler();
        h.settle();
        QTRY_COMPARE(h.events_of("batch_transcribed").size(), size_t(1));
        QCOMPARE(h.events_of("batch_transcribed")[0].detail, QStringLiteral("language:fr"));
        const auto fallbacks = h.events_of("model_fallback");
        QCOMPARE(fallbacks.size(), size_t(1));
        QCOMPARE(fallbacks[0].detail, QStringLiteral("voxtral-mini-transcribe-3 -> voxtral-mini-2602"));
    }

    void custom_server_transcribes_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("snacks");
        QTest::newRow("Batch") << "Batch" << QStringList();
        QTest::newRow("Live runs as Batch")
            << "Live" << QStringList { "Live needs the Mistral service; this dictation uses Batch." };
    }

    // Given a custom server chosen, when a dictation runs, then it is a Batch recording sent to that server
    // alone, the vendor's key is never asked for, and a Live setting is told why it records in Batch.
    void custom_server_transcribes()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, snacks);
        Harness h(Record { { "mode", mode.toStdString() },
                           { "language", "de" },
                           { "speech_service", "custom" },
                           { "custom_server_url", "http://127.0.0.1:8080/v1" },
                           { "custom_server_model", "whisper-1" } });
        // A request for the vendor's key would now throw "No speech API key", so a dictation that
        // finishes shows that it did without one.
        h.key_missing = true;
        h.make();
        h.begin_recording();
        QCOMPARE(h.recorders_started, QStringList { "mic" });
        // No live stream may be opened even with Live in the settings; the explanation is shown
        // when recording begins, before anything is sent.
        QVERIFY(!h.stream());
        QCOMPARE(h.view.snacks, snacks);
        h.app->run_action_handler();
        h.settle();
        QTRY_COMPARE(h.typed(), QStringList { "type:hello there" });
        // One entry means one request, with the address, model and language taken from the
        // settings.
        QCOMPARE(h.custom_server_requests, QStringList { "http://127.0.0.1:8080/v1 whisper-1 de" });
        QCOMPARE(h.last_transcribe_key, QString());
        QCOMPARE(h.events_of("batch_transcribed").front().mode, QStringLiteral("Batch"));
    }

    void dictionary_hint_names_the_first_80_terms()
    {
        // A hundred terms, term0 to term99, exceed the limit of the prompt hint, so both its first
        // and its last term can be checked.
        Record terms = Record::array();
        for (int i = 0; i < 100; ++i)
            terms.push_back("term" + std::to_string(i));
        Harness h(Record { { "personal_dictionary", terms } });
        h.make();
        h.begin_recording();
        h.app->run_action_handler();
        h.settle();
        QVERIFY(h.last_prompt.startsWith("Prefer these terms exactly: term0, term1, "));
        QVERIFY(h.last_prompt.endsWith(", term79"));
        // Eighty terms have 79 separators between them, hence the added one; the introduction
        // itself contains no comma.
        QCOMPARE(h.last_prompt.count(", ") + 1, 80);
        // The whole dictionary also goes to the client, which sends the terms the service takes as its own hint.
        QCOMPARE(h.last_vocabulary.size(), 100);
        QCOMPARE(h.last_vocabulary.back(), QStringLiteral("term99"));
    }

    void typing_failure_tells_what_the_clipboard_holds_data()
    {
        QTest::addColumn<QString>("typing_mode");
        QTest::addColumn<bool>("clipboard_works");
        QTest::addColumn<QString>("message");
        // Every typing mode runs with a working and with a refusing clipboard, eight rows in all,
        // because the message must not claim a copy that did not happen.
        for (const auto &[mode, pace] : typing_modes()) {
            QTest::addRow("%s, copied", *mode ? mode : "no key")
                << mode << true << "Typing failed. Raw transcript copied.";
            QTest::addRow("%s, clipboard refused", *mode ? mode : "no key")
                << mode << false << "Typing failed, and the raw transcript could not be copied.";
        }
    }

    void typing_failure_tells_what_the_clipboard_holds()
    {
        QFETCH(QString, typing_mode);
        QFETCH(bool, clipboard_works);
        QFETCH(QString, message);
        Harness h(typing_mode.isEmpty() ? Record::object() : Record { { "typing_mode", typing_mode.toStdString() } });
        h.make();
        // Typed and pasted text go through the same fake delivery, so this one switch makes the
        // paste mode fail as well.
        h.typing_works = false;
        h.clipboard_works = clipboard_works;
        h.begin_recording();
        h.app->run_action_handler();
        h.settle();
        QCOMPARE(h.view.snacks, QStringList { message });
        // The button changes to an offer to copy the raw text, so the next press serves that offer
        // and does not start a recording.
        QCOMPARE(h.view.action, QStringLiteral("Copy raw"));
        QCOMPARE(h.events_of("typing_failed").size(), size_t(1));
        if (clipboard_works)
            QCOMPARE(h.clipboard, QStringList { "hello there" });
    }

    // The stored value is trimmed and lower-cased before it is judged, so " VOXTRAL-SMALL-2507 "
    // is accepted. A realtime model cannot serve Batch and a number is not a name, so both give
    // voxtral-mini-2507.
    void model_choice_data()
    {
        QTest::addColumn<Record>("model");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("small") << Record("voxtral-small-2507") << "voxtral-small-2507";
        QTest::newRow("spaced upper case") << Record(" VOXTRAL-SMALL-2507 ") << "voxtral-small-2507";
        QTest::newRow("realtime model") << Record("voxtral-mini-transcribe-realtime-2602") << "voxtral-mini-2507";
        QTest::newRow("not text") << Record(7) << "voxtral-mini-2507";
    }

    void model_choice()
    {
        QFETCH(Record, model);
        QFETCH(QString, chosen);
        // Goes through settings_from() so that the value is read the way a settings file would be,
        // then asks the choice directly without a session.
        QCOMPARE(TranscribeStep::_selected_batch_model(murmex::config::settings_from(Record { { "model", model } })),
                 chosen);
    }

    void cancel_while_stopping_data()
    {
        // The by column names the way the user cancels; late_error is what the service finally
        // answers, empty for an ordinary transcript.
        QTest::addColumn<QString>("by");
        QTest::addColumn<QString>("late_error");
        QTest::newRow("button, late transcript") << "button"
                                                 << "";
        QTest::newRow("shortcut, late transcript") << "shortcut"
                                                   << "";
        QTest::newRow("minimised button, late failure") << "minimised button"
                                                        << "API error [500]: late";
    }

    // Given a Batch stop whose service holds the answer back, when the button offers Cancel and the user takes it,
    // then the widget is Ready at once with a short message and keeps the recording, and what the service sends
    // afterwards is neither typed nor shown.
    void cancel_while_stopping()
    {
        QFETCH(QString, by);
        QFETCH(QString, late_error);
        Harness h;
        h.make();
        h.begin_recording();
        // Set only once the recording runs and before the stop, so the transcription worker is
        // sure to be caught waiting.
        h.hold_transcribe = true;
        h.transcribe_error = late_error;
        h.app->run_action_handler();
        QTRY_VERIFY(h.in_transcribe.load());
        QCOMPARE(h.view.action, QStringLiteral("Stopping..."));
        // A second click straight after Stop, as a double click gives, cancels nothing.
        h.app->run_action_handler();
        QCOMPARE(h.view.action, QStringLiteral("Stopping..."));

        // The timer that brings up Cancel is fired by hand. It must not settle here, as the worker
        // is still held; a result above zero also proves that a timer was pending, because
        // fire_timer() returns -1 without one.
        QVERIFY(h.fire_timer(false) > 0);
        QTRY_COMPARE(h.view.action, QStringLiteral("Cancel"));
        // Three ways in, the action itself, the global shortcut and a click on the button, and
        // each has to end in the same state.
        if (by == "button")
            h.app->run_action_handler();
        else if (by == "shortcut")
            h.app->_on_shortcut(true);
        else
            h.app->_on_action_click();
        // Compared without settling: cancelling takes effect within the call and does not wait for
        // the service.
        QCOMPARE(h.view.action, QStringLiteral("Start"));
        QCOMPARE(h.view.status, QStringLiteral("Ready"));
        QCOMPARE(h.view.snacks, QStringList { "Transcription cancelled." });
        QVERIFY(!h.app->stopping());

        // The answer arrives only now, as a transcript or as an error depending on the row.
        // Everything below shows that it changed nothing on screen, at the keyboard or in the log.
        h.hold_transcribe = false;
        h.settle();
        QVERIFY(h.typed().isEmpty());
        QCOMPARE(h.view.action, QStringLiteral("Start"));
        QCOMPARE(h.view.snacks, QStringList { "Transcription cancelled." });
        QCOMPARE(h.events_of("batch_cancelled").size(), size_t(1));
        QVERIFY(h.events_of("batch_transcribed").empty());
        QVERIFY(h.events_of("transcription_error").empty());
        // Unlike a finished dictation, a cancelled one keeps its audio file, since its words were
        // never delivered.
        QCOMPARE(h.wav_files.size(), qsizetype(1));
        QVERIFY(QFile::exists(h.wav_files.front()));
    }

    // Given a cancelled Batch stop whose service has not answered yet, when the user starts the next session, then
    // the late answer leaves that session alone.
    void late_answer_leaves_the_next_session_alone()
    {
        Harness h;
        h.make();
        h.begin_recording();
        h.hold_transcribe = true;
        h.app->run_action_handler();
        QTRY_VERIFY(h.in_transcribe.load());
        h.fire_timer(false);
        QTRY_COMPARE(h.view.action, QStringLiteral("Cancel"));
        // Cancels the stop that is waiting for its answer; the same call two lines down starts a
        // new session.
        h.app->run_action_handler();

        h.app->run_action_handler();
        // The label is the same but now means that the new session awaits its target. The check
        // polls rather than settles, because the first session's worker is still held.
        QTRY_COMPARE(h.view.action, QStringLiteral("Cancel"));
        h.press(100, 100);
        QTRY_COMPARE(h.view.action, QStringLiteral("Stop recording"));
        // The first answer comes back while the second recording runs. It must be recognised as
        // belonging to the old session, or it would type into the new target and end the
        // recording.
        h.hold_transcribe = false;
        h.settle();
        QVERIFY(h.typed().isEmpty());
        QVERIFY(h.app->is_recording());
        QCOMPARE(h.view.action, QStringLiteral("Stop recording"));
    }

    // A service that answers within the moment never brings up Cancel, even when the offer's timer went off just
    // before the answer came.
    void quick_answer_offers_no_cancel()
    {
        Harness h;
        h.make();
        h.begin_recording();
        h.hold_transcribe = true;
        h.app->run_action_handler();
        QTRY_VERIFY(h.in_transcribe.load());
        // Fetched while it is still pending; once the answer cancels it, pending_timer() would
        // skip it.
        const auto offer = h.pending_timer();
        QVERIFY(offer);
        h.hold_transcribe = false;
        h.settle();
        QCOMPARE(h.typed(), QStringList { "type:hello there" });
        QVERIFY(offer->cancelled);
        // Runs the cancelled job anyway, as happens when a timer has already fired by the time it
        // is cancelled. The job must notice that the stop is over and leave "Start" in place.
        offer->job();
        h.settle();
        QCOMPARE(h.view.action, QStringLiteral("Start"));
    }

    void close_during_recording_leaves_no_recording()
    {
        Harness h;
        h.make();
        h.begin_recording();
        QCOMPARE(h.app->is_recording(), true);
        // Destroys the controller in the middle of a recording, as closing the window does. Files
        // are listed by the recorder's stop(), so an empty list means that the take was never
        // written out.
        h.app.reset();
        h.settle();
        QVERIFY(h.wav_files.isEmpty());
        QVERIFY(h.last_model.isEmpty()); // nothing was transcribed
    }

    void closing_while_processing_data()
    {
        QTest::addColumn<QString>("busy");
        QTest::newRow("service still answering") << "transcribe";
        QTest::newRow("typing under way") << "typing";
    }

    // Given a Batch recording being transcribed or typed, when the window closes, then closing returns with the
    // recording removed and nothing more typed than the piece under way, which gives the keyboard back.
    void closing_while_processing()
    {
        QFETCH(QString, busy);
        Harness h;
        // Long enough to be typed in several pieces, so that stopping after the first one can be
        // seen.
        h.transcript = QStringLiteral("one two three four five six seven eight nine ten eleven twelve thirteen");
        h.make();
        h.begin_recording();
        (busy == "transcribe" ? h.hold_transcribe : h.hold_typing) = true;
        h.app->run_action_handler();
        // In the typing row this flag shows only that transcription was reached; the pause further
        // down gives the worker time to get on to the held typing.
        QTRY_VERIFY(h.in_transcribe.load());
        // The held step ends a moment into the close, as a service answer or a typed piece would.
        std::thread release([&h] {
            // Longer than the 100 ms pause of the typing row, so the hold is still in force when
            // closing begins. It is lifted from another thread because this one is busy inside the
            // closing call.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            h.hold_transcribe = false;
            h.hold_typing = false;
        });
        if (busy == "typing")
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        h.app->_stop_any_active_work();
        // Joined before the results are read, as the thread uses the harness, and destroying a
        // thread that is still joinable ends the program.
        release.join();
        QCOMPARE(h.wav_files.size(), qsizetype(1));
        // Closing removes the recording, where cancelling with the button keeps it.
        QVERIFY(!QFile::exists(h.wav_files.front()));
        // A close during transcription types nothing. During typing, the piece under way is
        // finished, the first 32 characters, which end inside "seven", and the rest is dropped.
        QCOMPARE(h.typed(),
                 busy == "transcribe" ? QStringList() : QStringList { "type:one two three four five six seve" });
        h.settle();
        // Counted again after everything has run, so a piece or transcript that arrived after the
        // close would show up here.
        QCOMPARE(h.typed().size(), busy == "transcribe" ? 0 : 1);
    }
};

// Supplies a main() with a QCoreApplication and no GUI, whose event loop settle() needs to run
// posted calls.
QTEST_GUILESS_MAIN(TestBatchFlow)
#include "test_batch_flow.moc"
