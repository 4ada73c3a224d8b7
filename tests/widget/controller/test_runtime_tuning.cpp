/*
 * Checks how saved settings and a record fetched from the web service combine into the values a
 * session runs on, and how that record is kept between sessions. The table rows pass both sources
 * straight to the deciding functions. The other tests drive a controller through a Harness, whose
 * clock and web service are moved by hand, and count fetches to tell a reused record from a new
 * one. The last test checks that reliability events carry the session they belong to.
 */
#include "session_fakes.h"

#include "widget/runtime_tuning.h"

using namespace fakes;

namespace
{

// Values go in unchecked, so a row can hold what the deciding functions must correct or pass over,
// such as a limit of 25 or an empty mode.
RuntimeTuningPtr runtime(bool in_rollout, Record flags, long long retry_limit, bool trim, const QString &mode)
{
    auto record = std::make_shared<RuntimeTuning>();
    record->in_rollout = in_rollout;
    record->feature_flags = std::move(flags);
    record->live_retry_limit = retry_limit;
    record->silence_trim_enabled = trim;
    record->endpointing_mode = mode;
    return record;
}

} // namespace

// Lets the pointer travel through QVariant, which addColumn and QFETCH rely on. It has to stand at
// global scope, ahead of the first use as a column.
Q_DECLARE_METATYPE(RuntimeTuningPtr)

class TestRuntimeTuning : public QObject
{
    Q_OBJECT

private slots:
    void tuning_data()
    {
        QTest::addColumn<Record>("file");
        QTest::addColumn<RuntimeTuningPtr>("remote");
        QTest::addColumn<int>("retry_limit");
        QTest::addColumn<bool>("trim");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("fallback");
        QTest::addColumn<bool>("voice");
        QTest::addColumn<bool>("send");

        // These differ from the defaults seen in the last row (trimming on, "balanced"), so a
        // result shows which source won. Sending events stays false with this setting alone; it
        // also takes the remote reliabilityEvents flag.
        const Record local { { "live_retry_limit", 7 },
                             { "silence_trim_enabled", false },
                             { "reliability_mode", "accuracy" },
                             { "send_reliability_events", true } };
        QTest::newRow("local only") << local << RuntimeTuningPtr() << 7 << false << "accuracy" << true << true << false;
        QTest::newRow("not in rollout") << local << runtime(false, { { "autoFallback", false } }, 25, true, "latency")
                                        << 7 << false << "accuracy" << true << true << false;
        // The remote limit of 25 is capped to 10, and the remote trim and mode replace the local
        // ones. autoFallback is absent, which leaves the fallback allowed.
        QTest::newRow("in rollout") << local
                                    << runtime(true, { { "reliabilityEvents", true }, { "voiceCommands", false } }, 25,
                                               true, "latency")
                                    << 10 << true << "latency" << true << false << true;
        // Only a boolean false switches a feature off, so the text "false" leaves the fallback
        // allowed. An empty remote mode gives way to the local "accuracy".
        QTest::newRow("flag given as text") << local << runtime(true, { { "autoFallback", "false" } }, 3, true, "") << 3
                                            << true << "accuracy" << true << true << false;
        // A remote limit of 0 is a real value and replaces the local 7; it does not mean "not
        // set".
        QTest::newRow("flag false") << local << runtime(true, { { "autoFallback", false } }, 0, false, "balanced") << 0
                                    << false << "balanced" << false << true << false;
        QTest::newRow("negative local limit") << Record { { "live_retry_limit", -4 } } << RuntimeTuningPtr() << 0
                                              << true << "balanced" << true << true << false;
    }

    void tuning()
    {
        QFETCH(Record, file);
        const murmex::config::Settings settings = murmex::config::settings_from(file);
        QFETCH(RuntimeTuningPtr, remote);
        QFETCH(int, retry_limit);
        QFETCH(bool, trim);
        QFETCH(QString, mode);
        QFETCH(bool, fallback);
        QFETCH(bool, voice);
        QFETCH(bool, send);
        // The pointer is null in the rows without a record, so each of these functions has to
        // accept null and use the settings alone.
        QCOMPARE(effective_live_retry_limit(settings, remote.get()), retry_limit);
        QCOMPARE(silence_trim_enabled(settings, remote.get()), trim);
        QCOMPARE(endpointing_mode(settings, remote.get()), mode);
        QCOMPARE(fallback_allowed(settings, remote.get()), fallback);
        QCOMPARE(voice_commands_allowed(settings, remote.get()), voice);
        QCOMPARE(send_events_remotely(settings, remote.get()), send);
    }

    void runtime_configuration_is_reused_for_five_minutes()
    {
        Harness h;
        h.runtime = runtime(true, {}, 4, true, "");
        h.make();
        QCOMPARE(h.app->_load_runtime_config()->live_retry_limit, 4);
        // 299 seconds is still inside the five minutes, so the count stays at 1; passing true then
        // fetches whatever the age.
        h.now += 299.0;
        h.app->_load_runtime_config();
        QCOMPARE(h.runtime_fetches, 1);
        h.app->_load_runtime_config(true);
        QCOMPARE(h.runtime_fetches, 2);

        h.now += 400.0;
        h.runtime_unreachable = true; // a stale record stays in use; a failed fetch waits a minute
        QCOMPARE(h.app->_load_runtime_config()->live_retry_limit, 4);
        QCOMPARE(h.runtime_fetches, 3);
        h.now += 59.0;
        QCOMPARE(h.app->_load_runtime_config()->live_retry_limit, 4);
        // Starting a session respects the same one-minute wait after a failed fetch, so the count
        // stays at 3.
        h.begin_recording();
        QCOMPARE(h.runtime_fetches, 3);
        // 59 + 2 = 61 seconds since the failure, so the next call tries again; failed attempts
        // count as fetches too.
        h.now += 2.0;
        h.app->_load_runtime_config();
        QCOMPARE(h.runtime_fetches, 4);
    }

    // Given a web service that takes the request and never answers, when the user starts a Batch session, then
    // target selection begins once the pre-flight's bound has passed, recording starts at the click on the local
    // settings, nothing is fetched on the UI thread, and the record that arrives later tunes the next session.
    void a_silent_web_service_never_holds_a_session()
    {
        Harness h(Record { { "mode", "Batch" }, { "reliability_mode", "balanced" } });
        h.runtime = runtime(true, {}, 4, true, "aggressive");
        h.hold_runtime = true;
        h.make();
        h.app->run_action_handler();
        QTRY_COMPARE_WITH_TIMEOUT(h.view.action, QStringLiteral("Cancel"), 10000);
        h.press(100, 100);
        QTRY_COMPARE_WITH_TIMEOUT(h.view.action, QStringLiteral("Stop recording"), 10000);
        QCOMPARE(h.last_recorder_mode, QStringLiteral("balanced"));
        h.app->run_action_handler();
        QTRY_COMPARE_WITH_TIMEOUT(h.view.action, QStringLiteral("Start"), 10000);
        QCOMPARE(h.typed(), QStringList { "type:hello there" });

        // Releasing the held request lets its record arrive. The count of 1 below shows that the
        // second session used that answer and did not ask again.
        h.hold_runtime = false;
        h.settle();
        h.begin_recording();
        QCOMPARE(h.last_recorder_mode, QStringLiteral("aggressive"));
        QCOMPARE(h.runtime_fetches, 1);
        QCOMPARE(h.ui_thread_fetches.load(), 0);
    }

    void events_wait_for_the_first_session_and_carry_it()
    {
        Harness h(Record { { "mode", "Batch" }, { "source", "mic" } });
        h.make();
        h.app->start_background_work(false);
        h.settle();
        // No session has begun, so there is no id for this event to carry and nothing may be sent
        // yet.
        h.app->_log_reliability_event("early");
        QVERIFY(h.events.empty());

        h.begin_recording();
        const auto events = h.events;
        QVERIFY(!events.empty());
        for (const auto &event : events) {
            QCOMPARE(event.session_id, QStringLiteral("session-1"));
            QCOMPARE(event.mode, QStringLiteral("Batch"));
            QCOMPARE(event.source, QStringLiteral("mic"));
        }
        QCOMPARE(events.front().event_type, QStringLiteral("api_check_ok"));
    }
};

// The guiless main creates only a QCoreApplication: there is an event loop but no display is
// needed.
QTEST_GUILESS_MAIN(TestRuntimeTuning)
#include "test_runtime_tuning.moc"
