#include "session_fakes.h"

using namespace fakes;

class TestLiveFlow : public QObject
{
    Q_OBJECT

    static Record live(Record extra = Record::object())
    {
        // Set last, so the mode is Live whatever the extra settings contain.
        extra["mode"] = "Live";
        return extra;
    }

private slots:
    // The flush delay depends on the text gathered: the short "Hel" and "Hello" wait 0.25 s for
    // more, while the 19 characters of " and a longer piece" wait only 0.05 s.
    void pieces_in_a_quiet_spell_form_one_chunk()
    {
        Harness h(live());
        h.make();
        h.begin_recording();
        QCOMPARE(h.view.status, QStringLiteral("Listening"));
        auto stream = h.stream();
        stream->callbacks.on_delta("Hel");
        h.settle();
        // Looks at the timer without firing it, so that the second piece arrives while the first
        // flush is still waiting.
        QCOMPARE(h.pending_timer()->delay, 0.25);
        stream->callbacks.on_delta("lo");
        h.settle();
        QCOMPARE(h.fire_timer(), 0.25); // the first flush was cancelled by the second piece
        QTRY_COMPARE(h.typed(), QStringList { "type:Hello" });
        // A result of -1 means that no timer was waiting: the flush left nothing behind.
        QCOMPARE(h.fire_timer(), -1.0);

        stream->callbacks.on_delta(" and a longer piece");
        h.settle();
        QCOMPARE(h.fire_timer(), 0.05);
        QTRY_COMPARE(h.typed(), (QStringList { "type:Hello", "type: and a longer piece" }));
    }

    // The service marks where a word starts with white space in front of a piece: a chunk that starts without it
    // goes on with the word before, whatever its letters; the first piece of a restarted stream starts a word.
    void chunks_follow_the_service_word_boundaries()
    {
        Harness h(live());
        h.make();
        h.begin_recording();
        const auto say = [&](const QString &piece) {
            h.stream()->callbacks.on_delta(piece);
            h.settle();
            h.fire_timer();
        };
        say("Hel");
        say("lo");
        say(" world");
        say("s.");
        h.stream()->callbacks.on_error("socket closed", LiveErrorKind::connection);
        h.settle();
        h.fire_timer(); // the restart
        say("Again");
        QTRY_COMPARE(h.typed(), (QStringList { "type:Hel", "type:lo", "type: world", "type:s.", "type: Again" }));
    }

    void undo_runs_in_its_chunks_turn_data()
    {
        QTest::addColumn<QString>("typing_mode");
        QTest::addColumn<QString>("pace");
        // An empty mode stands for settings without the typing_mode key; the row then needs a name
        // of its own.
        for (const auto &[mode, pace] : typing_modes(true))
            QTest::newRow(*mode ? mode : "no key") << QString(mode) << pace;
    }

    // A chunk's undo waits for the chunks before it: it never reaches the target while one is still typed, in
    // every typing mode.
    void undo_runs_in_its_chunks_turn()
    {
        QFETCH(QString, typing_mode);
        QFETCH(QString, pace);
        Harness h(
            live(typing_mode.isEmpty() ? Record::object() : Record { { "typing_mode", typing_mode.toStdString() } }));
        h.make();
        h.begin_recording();
        h.stream()->callbacks.on_delta("first words");
        h.settle();
        // Set before the flush fires, so the first chunk is still being typed when the undo chunk
        // arrives.
        h.hold_typing = true;
        h.fire_timer(false);
        h.stream()->callbacks.on_delta(" command undo last");
        QTest::qWait(50);
        h.fire_timer(false);
        // Gives an undo that jumps the queue time to show itself; the empty list then proves that
        // nothing has reached the target.
        QTest::qWait(200);
        QCOMPARE(h.typed(), QStringList {});
        h.hold_typing = false;
        h.settle();
        // The spoken command is not typed as text: it becomes a shortcut, and only after the chunk
        // it follows.
        QTRY_COMPARE(h.typed(), (QStringList { "type:first words", "shortcut:ctrl+z" }));
        // One pace for two actions: only the typed text counts as a delivery, the shortcut does
        // not.
        QCOMPARE(h.delivery_paces(), QStringList { pace });
    }

    // A space is added only if the chunk starts a word, earlier text exists, and there is no white
    // space at the join. So "o" and "world" give " world", while an empty last text or a line
    // break on either side adds nothing.
    void spacing_data()
    {
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("chunk");
        QTest::addColumn<bool>("starts_word");
        QTest::addColumn<QString>("typed");
        QTest::newRow("word after word") << "o"
                                         << "world" << true << " world";
        QTest::newRow("word after full stop") << "."
                                              << "Next" << true << " Next";
        QTest::newRow("the same word going on") << "o"
                                                << "rld" << false << "rld";
        // The flag decides here, not the comma: without a word start the chunk is typed as it
        // came.
        QTest::newRow("punctuation after word") << "o"
                                                << ", and" << false << ", and";
        QTest::newRow("first chunk") << ""
                                     << "Hello" << true << "Hello";
        QTest::newRow("after a line break") << "\n"
                                            << "Next" << true << "Next";
        QTest::newRow("a chunk that starts with a line break") << "o"
                                                               << "\nNext" << true << "\nNext";
        // Letters outside ASCII get a space in the same way.
        QTest::newRow("other scripts") << "é"
                                       << "жук" << true << " жук";
        // An empty chunk stays empty even when flagged as a word start, so no stray space is
        // typed.
        QTest::newRow("empty") << "o"
                               << "" << true << "";
    }

    void spacing()
    {
        QFETCH(QString, last);
        QFETCH(QString, chunk);
        QFETCH(bool, starts_word);
        QFETCH(QString, typed);
        QCOMPARE(LiveTypingQueue::spaced_chunk(last, chunk, starts_word), typed);
    }

    void retries_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("fallback");
        QTest::addColumn<QStringList>("errors"); // the kind of each error that leads to a restart
        QTest::addColumn<QStringList>("restart_sources");
        QTest::addColumn<QList<double>>("delays");
        const QStringList drops { "connection", "connection" }, capture_failures { "source", "source" };
        QTest::newRow("dropped connections keep the source")
            << 2 << true << drops << QStringList { "mic", "mic" } << QList<double> { 0.7, 1.4 };
        QTest::newRow("capture failures move to the other source")
            << 2 << true << capture_failures << QStringList { "system", "system" } << QList<double> { 0.7, 1.4 };
        QTest::newRow("a drop after the move stays on the other source")
            << 2 << true << QStringList { "source", "connection" } << QStringList { "system", "system" }
            << QList<double> { 0.7, 1.4 };
        QTest::newRow("a capture failure after a drop")
            << 2 << true << QStringList { "connection", "source" } << QStringList { "mic", "system" }
            << QList<double> { 0.7, 1.4 };
        QTest::newRow("limit 0") << 0 << true << QStringList {} << QStringList {} << QList<double> {};
        QTest::newRow("fallback off") << 2 << false << capture_failures << QStringList { "mic", "mic" }
                                      << QList<double> { 0.7, 1.4 };
    }

    // Only a failed source is a reason to listen to another one: a dropped connection restarts on the source in use,
    // so the user's own speech goes on being sent.
    void retries()
    {
        QFETCH(int, limit);
        QFETCH(bool, fallback);
        QFETCH(QStringList, errors);
        QFETCH(QStringList, restart_sources);
        QFETCH(QList<double>, delays);
        Harness h(live(Record { { "live_retry_limit", limit }, { "auto_fallback_enabled", fallback } }));
        h.make();
        h.begin_recording();
        QCOMPARE(h.stream()->source, QStringLiteral("mic"));
        for (int i = 0; i < restart_sources.size(); ++i) {
            h.stream()->callbacks.on_error("it failed",
                                           errors[i] == "source" ? LiveErrorKind::source : LiveErrorKind::connection);
            h.settle();
            QCOMPARE(h.view.status, QStringLiteral("Recovering (%1/%2)").arg(i + 1).arg(limit));
            QCOMPARE(h.fire_timer(), delays[i]);
            QCOMPARE(h.streams.size(), size_t(i + 2));
            QCOMPARE(h.stream()->source, restart_sources[i]);
            QCOMPARE(h.view.chip_shown, restart_sources[i] != "mic");
            QCOMPARE(h.app->active_source(), restart_sources[i]);
        }
        QVERIFY(h.view.snacks.isEmpty());
        h.stream()->callbacks.on_error("socket closed", LiveErrorKind::connection);
        h.settle();
        QCOMPARE(h.view.snacks, QStringList { "socket closed" });
        QCOMPARE(h.view.action, QStringLiteral("Start"));
        const bool moved = restart_sources.contains("system");
        QCOMPARE(h.view.chip_ever_shown, moved);
        QCOMPARE(h.events_of("live_error").size(), size_t(limit + 1));
        QCOMPARE(h.events_of("transcription_error").size(), size_t(1));
        QCOMPARE(h.events_of("fallback_used").empty(), !moved);
        if (moved)
            QCOMPARE(h.events_of("fallback_used").front().detail, QStringLiteral("live:system"));
    }

    // The last error first delivers what was recognised, then lets the stream go: its end notification no longer
    // counts.
    void a_final_error_delivers_the_buffer_and_ends_once()
    {
        Harness h(live(Record { { "live_retry_limit", 0 } }));
        h.make();
        h.begin_recording();
        auto stream = h.stream();
        stream->callbacks.on_delta("last words");
        h.settle();
        stream->callbacks.on_error("socket closed", LiveErrorKind::connection);
        h.settle();
        QTRY_COMPARE(h.typed(), QStringList { "type:last words" });
        QCOMPARE(h.view.snacks, QStringList { "socket closed" });
        QCOMPARE(stream->stops.load(), 1);
        stream->callbacks.on_done(LiveEnd::complete);
        h.settle();
        QVERIFY(h.events_of("live_completed").empty());
        QCOMPARE(h.events_of("transcription_error").size(), size_t(1));
        QCOMPARE(h.view.action, QStringLiteral("Start"));
        QVERIFY(h.pending_timer() == nullptr);
    }

    // The key never reaches an error text the user sees or an event's detail.
    void stream_errors_never_carry_the_key()
    {
        Harness h(live(Record { { "live_retry_limit", 0 } }));
        h.make();
        h.begin_recording();
        h.stream()->callbacks.on_error("refused key-1 here", LiveErrorKind::connection);
        h.settle();
        QCOMPARE(h.view.snacks, QStringList { "refused *** here" });
        QCOMPARE(h.events_of("live_error").front().detail, QStringLiteral("refused *** here"));
        QCOMPARE(h.events_of("transcription_error").front().detail, QStringLiteral("refused *** here"));
    }

    void stop_while_a_restart_waits()
    {
        Harness h(live());
        h.make();
        h.begin_recording();
        h.stream()->callbacks.on_error("socket closed", LiveErrorKind::connection);
        h.settle();
        h.app->run_action_handler(); // Stop
        h.settle();
        QCOMPARE(h.view.action, QStringLiteral("Start"));
        QVERIFY(h.pending_timer() == nullptr); // the restart was cancelled
        // A restart whose timer ran anyway.
        h.timers.back()->job();
        h.settle();
        QCOMPARE(h.streams.size(), size_t(1));
        QVERIFY(h.view.snacks.isEmpty());
    }

    void stream_ended_by_the_service()
    {
        Harness h(live());
        h.make();
        h.begin_recording();
        h.stream()->callbacks.on_delta("last words");
        h.stream()->callbacks.on_done(LiveEnd::complete);
        h.settle();
        QTRY_COMPARE(h.typed(), QStringList { "type:last words" });
        QCOMPARE(h.view.action, QStringLiteral("Start"));
        QCOMPARE(h.view.status, QStringLiteral("Ready"));
        QVERIFY(h.view.snacks.isEmpty());
        QCOMPARE(h.events_of("live_completed").size(), size_t(1));
    }

    // The stream gets the language setting and the dictionary; what it says of itself goes to the log, the language
    // heard with the stream's last event.
    void the_stream_gets_its_hints_and_reports_what_it_heard()
    {
        Harness h(live(Record { { "language", " de " }, { "personal_dictionary", { "Acme Cloud", "Murmex" } } }));
        h.make();
        h.begin_recording();
        QCOMPARE(h.last_live_hints.language, QStringLiteral("de"));
        QCOMPARE(h.last_live_hints.vocabulary, (QStringList { "Acme Cloud", "Murmex" }));
        auto stream = h.stream();
        stream->callbacks.on_notice({ "model_fallback", "voxtral-mini-transcribe-realtime-3 -> older" });
        stream->callbacks.on_language("fr");
        stream->callbacks.on_done(LiveEnd::complete);
        h.settle();
        QTRY_COMPARE(h.events_of("live_completed").size(), size_t(1));
        QCOMPARE(h.events_of("live_completed")[0].detail, QStringLiteral("language:fr"));
        QCOMPARE(h.events_of("model_fallback").size(), size_t(1));
    }

    void drained_pieces_are_typed_after_stop()
    {
        Harness h(live());
        h.make();
        h.begin_recording();
        h.stream()->callbacks.on_delta("Before stop");
        h.settle();
        h.drain_on_stop = QStringList { " spoken", " just before" };
        h.app->run_action_handler();
        h.settle();
        QTRY_COMPARE(h.typed(), (QStringList { "type:Before stop", "type: spoken just before" }));
        QCOMPARE(h.view.action, QStringLiteral("Start"));
        QCOMPARE(h.stream()->stops.load(), 1);
        QCOMPARE(h.app->is_recording(), false);
        QVERIFY(h.view.snacks.isEmpty());
        QCOMPARE(h.events_of("live_completed").size(), size_t(1));
        QVERIFY(h.events_of("live_last_words_missing").empty());
    }

    // A stop whose last words never came says so; the log tells the session from one that ended whole.
    void last_words_that_never_came_are_reported()
    {
        Harness h(live());
        h.make();
        h.begin_recording();
        h.stream()->callbacks.on_delta("Before stop");
        h.settle();
        h.end_on_stop = LiveEnd::last_words_missing;
        h.app->run_action_handler();
        h.settle();
        QTRY_COMPARE(h.typed(), QStringList { "type:Before stop" });
        QCOMPARE(h.view.snacks, QStringList { LiveSession::LAST_WORDS_MISSING });
        QCOMPARE(h.view.action, QStringLiteral("Start"));
        QCOMPARE(h.view.status, QStringLiteral("Ready"));
        const auto missing = h.events_of("live_last_words_missing");
        QCOMPARE(missing.size(), size_t(1));
        QCOMPARE(missing.front().error_code, QStringLiteral("last_words_missing"));
        QVERIFY(h.events_of("live_completed").empty());
    }

    void typing_failure_offers_copy_raw_after_the_session_data()
    {
        QTest::addColumn<QString>("typing_mode");
        for (const auto &[mode, pace] : typing_modes(true))
            QTest::newRow(*mode ? mode : "no key") << QString(mode);
    }

    void typing_failure_offers_copy_raw_after_the_session()
    {
        QFETCH(QString, typing_mode);
        Harness h(
            live(typing_mode.isEmpty() ? Record::object() : Record { { "typing_mode", typing_mode.toStdString() } }));
        h.make();
        h.begin_recording();
        // Switched off only once recording runs, so the session starts normally and just the
        // delivery fails.
        h.typing_works = false;
        h.stream()->callbacks.on_delta("lost words");
        h.settle();
        h.fire_timer();
        QTRY_COMPARE(h.clipboard, QStringList { "lost words" });
        QCOMPARE(h.view.action, QStringLiteral("Stop recording")); // the offer waits for the end
        // A single lost chunk leaves two typing_failed events, so they cannot be counted as
        // chunks.
        QCOMPARE(h.events_of("typing_failed").size(), size_t(2));
        h.app->run_action_handler();
        h.settle();
        QCOMPARE(h.view.action, QStringLiteral("Copy raw"));
        QCOMPARE(h.view.chip, QStringLiteral("Typing delayed"));
    }

    // Every chunk that could not be typed stays on the clipboard, each after the one before.
    void failed_chunks_add_up_on_the_clipboard()
    {
        Harness h(live());
        h.make();
        h.begin_recording();
        h.typing_works = false;
        for (const QString piece : { "lost", " words", " here" }) {
            h.stream()->callbacks.on_delta(piece);
            h.settle();
            h.fire_timer();
        }
        QTRY_COMPARE(h.clipboard.size(), 3);
        // Each failure copies the whole text lost so far, not just its own piece, so the newest of
        // the three copies holds everything.
        QCOMPARE(h.clipboard.back(), QStringLiteral("lost words here"));
        QCOMPARE(h.view.snacks, QStringList(3, QStringLiteral("Typing failed. Raw transcript copied.")));
        // The raw transcript grows with recognised text even though none of it could be typed.
        QCOMPARE(h.app->last_raw_transcript(), QStringLiteral("lost words here"));
    }

    void missing_key_ends_before_any_stream()
    {
        Harness h(live());
        // Has to be cleared before recording begins, since the key is needed to open a stream.
        h.key = QString();
        h.make();
        h.begin_recording();
        QVERIFY(h.streams.empty());
        QCOMPARE(h.view.snacks, QStringList { "Live mode key is unavailable." });
        QCOMPARE(h.view.action, QStringLiteral("Start"));
    }

    void status_texts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("connecting") << "  Connecting to Voxtral... "
                                    << "Connecting";
        QTest::newRow("live") << "Live (mic)"
                              << "Listening";
        QTest::newRow("speak now") << "SPEAK NOW"
                                   << "Listening";
        QTest::newRow("finishing") << "⏳ Finishing the last words…"
                                   << "Finishing the last words...";
        QTest::newRow("other") << "Reconnect soon"
                               << "Reconnect soon";
    }

    void status_texts()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(LiveSession::_normalize_live_status(text), shown);
    }
};

QTEST_GUILESS_MAIN(TestLiveFlow)
#include "test_live_flow.moc"
