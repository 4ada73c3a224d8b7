/*
 * Runs the realtime transcriber against a scripted fake speech service and checks, entry by entry,
 * what its callbacks report. A test first sets fields of the fake through service(), builds a
 * transcriber whose callbacks write to a CallLog, starts it, and waits for "done", which ends a
 * run whether it worked or failed. The log then shows the order of statuses, text and errors,
 * while the fake shows what was sent over the wire. The service and the audio layer are rebuilt
 * before each test, and the service's address reaches the transcriber through an environment
 * variable, so init() has to set it before a transcriber starts.
 */
#include "audio/system_audio.h"
#include "speech/realtime_fixtures.h"
#include "support/speech_service_thread.h"

#include <QSemaphore>
#include <QSet>
#include <QTest>
#include <chrono>
#include <cstring>
#include <thread>

using namespace fixtures;
using murmex::fakes::FakeSpeechService;
using murmex::speech::STATUS_CONNECTING;
using murmex::speech::STATUS_FINISHING;
using murmex::speech::STATUS_LIVE;
using murmex::test_support::SpeechServiceThread;
using Json = nlohmann::ordered_json;

namespace
{

// Two loud chunks, then the device fails.
class BreakingSource : public murmex::speech::AudioChunkSource
{
public:
    // Takes the chunk size the transcriber asks for, so the chunks delivered here have the same
    // size as those of a real source.
    explicit BreakingSource(int chunk_frames)
        : _chunk_frames(chunk_frames)
    {
    }
    // Ignores the stop flag and the report callback, because it ends by itself. The failure leaves
    // as an exception, and the test expects its what() text unchanged behind "source error:".
    void run(const std::atomic<bool> &, const Deliver &deliver, const Report &) override
    {
        // Two bytes per mono sample, so 1920 frames make 3840 bytes. The buffer may start
        // uninitialized only because the loop below writes every sample.
        QByteArray pcm(_chunk_frames * 2, Qt::Uninitialized);
        for (int i = 0; i < _chunk_frames; ++i) {
            // Even frames get -20000 and odd ones 20000, so the signal swings at full strength and
            // no part of a chunk is quiet.
            const int16_t sample = i % 2 ? 20000 : -20000;
            std::memcpy(pcm.data() + 2 * i, &sample, 2);
        }
        for (int chunk = 0; chunk < 2; ++chunk) {
            // The pause comes before each delivery, so the chunks arrive spaced out as from a live
            // device and the failure follows right after the second one.
            std::this_thread::sleep_for(std::chrono::milliseconds(120));
            deliver(pcm);
        }
        throw std::runtime_error("Microphone error: Device unavailable");
    }

private:
    int _chunk_frames;
};

// Collects the distinct 16-bit values in a buffer. Order and frequency are lost on purpose: how
// much audio a run sends depends on timing, but which values can occur does not.
QSet<int> samples_of(const QByteArray &pcm)
{
    QSet<int> values;
    // The bound i + 1 < size skips an odd last byte: with 5 bytes, samples are read at 0 and 2,
    // and byte 4 is left alone.
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
        int16_t sample;
        std::memcpy(&sample, pcm.constData() + i, 2);
        values.insert(sample);
    }
    return values;
}

} // namespace

// Holds what one test needs and the next must not inherit. Transcribers are locals of the test
// functions, so they are gone before cleanup() takes the service away.
class TestRealtimeTranscriber : public QObject
{
    Q_OBJECT

    std::unique_ptr<SpeechServiceThread> _service;
    std::shared_ptr<PatternLayer> _layer;

    // Runs the call on the fake and hands back its result. Lambdas that read state return a copy
    // of it, so the checks afterwards work on a snapshot and not on fields the fake may still be
    // changing.
    template<class Call> auto service(Call call) { return _service->with(call); }

private slots:
    // Qt Test calls this before every test function and again before every data row.
    void init()
    {
        _service = std::make_unique<SpeechServiceThread>();
        // The service has to exist before its address can be published, and a later test
        // overwrites the address of the one before.
        qputenv("MURMEX_SPEECH_API_URL", _service->url().toUtf8());
        // A fresh layer drops the has_device, open_fails and speed settings of an earlier test.
        _layer = std::make_shared<PatternLayer>();
    }

    // Also runs after a failed check, which returns from the test early, so no service outlives
    // its test.
    void cleanup() { _service.reset(); }

    void streams_and_delivers_the_held_back_text_after_stop()
    {
        service([](FakeSpeechService &fake) {
            // The empty delta must leave no entry in the log. The last text is one that the
            // service holds back, and done_only_text comes only with the end of the transcription,
            // yet it has to show up as a delta too.
            fake.deltas = { " Hello", "", " world", " again." };
            fake.done_only_text = " Bye.";
            return 0;
        });
        CallLog log;
        auto transcriber = transcriber_for(log, _layer);

        transcriber->start();
        // A second start during a run must change nothing: the log below holds one "connecting"
        // status and the fake counts one connection.
        transcriber->start();
        QVERIFY(transcriber->is_running());
        // Waiting for the second visible delta makes the point of stop() certain: the session is
        // live and " again." is still to come, so it must be logged after the finishing status.
        QTRY_VERIFY_WITH_TIMEOUT(log.has("delta: world"), 10000);
        transcriber->stop();

        // is_running() is false as soon as stop() returns, while "done" may be logged a little
        // later and is therefore polled.
        QVERIFY(!transcriber->is_running());
        QTRY_VERIFY(log.has("done"));
        QCOMPARE(log.entries(),
                 QStringList({ "status:" + STATUS_CONNECTING, "status:" + STATUS_LIVE, "delta: Hello", "delta: world",
                               "status:" + STATUS_FINISHING, "delta: again.", "delta: Bye.", "done" }));

        // 1000 is the WebSocket code for a normal closure. It is polled because the fake may see
        // the close frame only after the client has logged "done".
        QTRY_COMPARE(service([](FakeSpeechService &fake) { return fake.last_close_code; }), 1000);
        struct Seen {
            int connections = 0;
            QString path, model;
            QByteArray authorization, pcm;
            Json format;
            QStringList messages;
        };
        // All fields are copied in one call, so they belong to the same moment.
        const Seen seen = service([](FakeSpeechService &fake) {
            return Seen { fake.open_connections, fake.upgrade_path,   fake.upgrade_model,  fake.upgrade_authorization,
                          fake.received_pcm,     fake.session_format, fake.client_messages };
        });
        QCOMPARE(seen.connections, 1);
        QCOMPARE(seen.path, QStringLiteral("/v1/audio/transcriptions/realtime"));
        QCOMPARE(seen.model, QString(murmex::speech::REALTIME_MODEL));
        QCOMPARE(seen.authorization, QByteArray("Bearer test-key"));
        // ordered_json keeps members in insertion order and compares them in that order, so
        // "encoding" has to come before "sample_rate".
        QVERIFY(seen.format == Json({ { "encoding", "pcm_s16le" }, { "sample_rate", 16000 } }));
        QCOMPARE(seen.messages.first(), QStringLiteral("session.update"));
        // The number of messages in between depends on timing, so only the first one and the last
        // two are pinned. The flush has to come before the end of the audio.
        QCOMPARE(seen.messages.mid(seen.messages.size() - 2), QStringList({ "input_audio.flush", "input_audio.end" }));
        // 3840 bytes are 1920 samples of 16 bits, or 120 ms at 16000 Hz. A remainder would mean
        // that a partial chunk was sent.
        QCOMPARE(seen.pcm.size() % 3840, 0);
        // Two-channel frames arrive as their clipped mean.
        QCOMPARE(samples_of(seen.pcm), QSet<int>({ 32767, -32767, 16383 }));
    }

    // Each row describes one way to fail and the single error it must produce. An empty
    // error_event or close_frame and a refuse of 0 mean that this kind of failure is not used;
    // live tells whether the session opened before the failure.
    void failures_report_an_error_then_done_data()
    {
        QTest::addColumn<QString>("error_event");
        QTest::addColumn<bool>("at_connect");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<int>("refuse");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("live");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("close_frame"); // code|reason

        const QString refused = QStringLiteral("The speech service refused the live connection (HTTP %1).");
        // Only 401 and 403 get the hint about the key, since a 503 says nothing about it.
        const QString check_key = refused.arg(401) + " Check the speech API key.";
        QTest::newRow("error event") << R"({"message":"Timeout waiting for response.","code":3804})" << false << false
                                     << 0 << "test-key" << true << "Timeout waiting for response."
                                     << "";
        // The message member may be an object instead of a string; the user then sees the text of
        // its detail.
        QTest::newRow("error event with detail") << R"({"message":{"detail":"Invalid audio"},"code":3001})" << false
                                                 << false << 0 << "test-key" << true << "Invalid audio"
                                                 << "";
        QTest::newRow("error instead of session") << R"({"message":"Invalid model","code":1500})" << true << false << 0
                                                  << "test-key" << false << "Invalid model"
                                                  << "";
        // No refusal is scripted here. The key alone differs from the one the fake accepts, and
        // that gives the 401.
        QTest::newRow("wrong key") << "" << false << false << 0 << "other-key" << false << check_key << "";
        QTest::newRow("refused 403") << "" << false << false << 403 << "test-key" << false
                                     << refused.arg(403) + " Check the speech API key."
                                     << "";
        QTest::newRow("refused 503") << "" << false << false << 503 << "test-key" << false << refused.arg(503) << "";
        QTest::newRow("dropped connection") << "" << false << true << 0 << "test-key" << true
                                            << "Live transcription connection failed: The remote host closed the "
                                               "connection"
                                            << "";
        // The service may repeat the key in its own text, so the transcriber must replace it with
        // *** before reporting. A close reason further down gets the same treatment.
        QTest::newRow("error event echoing the key")
            << R"({"message":"Key test-key is not valid","code":3001})" << false << false << 0 << "test-key" << true
            << "Key *** is not valid"
            << "";
        const QString closed
            = QStringLiteral("The speech service closed the live connection before the transcription ended");
        QTest::newRow("close frame with a reason")
            << "" << false << false << 0 << "test-key" << true << closed + " (close code 1011: Internal error)."
            << "1011|Internal error";
        QTest::newRow("close reason echoing the key")
            << "" << false << false << 0 << "test-key" << true << closed + " (close code 1008: bad key ***)."
            << "1008|bad key test-key";
        // Without a reason the message ends after the code, with no colon and no empty text.
        QTest::newRow("close frame without a reason")
            << "" << false << false << 0 << "test-key" << true << closed + " (close code 1001)."
            << "1001|";
    }

    void failures_report_an_error_then_done()
    {
        QFETCH(QString, error_event);
        QFETCH(bool, at_connect);
        QFETCH(bool, drop);
        QFETCH(int, refuse);
        QFETCH(QString, key);
        QFETCH(bool, live);
        QFETCH(QString, message);
        QFETCH(QString, close_frame);
        service([&](FakeSpeechService &fake) {
            // "1011|Internal error" splits into code 1011 and the reason after the first bar.
            // "1001|" gives an empty reason, which is still a close frame, unlike an empty column.
            if (!close_frame.isEmpty())
                fake.close_after_audio = FakeSpeechService::CloseFrame { close_frame.section('|', 0, 0).toInt(),
                                                                         close_frame.section('|', 1) };
            // Parsing an empty string as JSON would throw, so rows without an event skip this
            // block.
            if (!error_event.isEmpty()) {
                // The conditional below picks the field to assign to: the error replaces the
                // session at connect time, or follows once audio has arrived. The message is
                // passed on as JSON, so it can be a string or an object.
                const Json event = Json::parse(error_event.toStdString());
                (at_connect ? fake.error_on_connect : fake.error_after_audio)
                    = FakeSpeechService::ErrorEvent { event["message"], event["code"] };
            }
            fake.drop_after_audio = drop;
            fake.refuse_upgrade_status = refuse;
            return 0;
        });
        CallLog log;
        auto transcriber = transcriber_for(log, _layer, key);

        transcriber->start();
        QTRY_VERIFY_WITH_TIMEOUT(log.has("done"), 10000);

        // Comparing the whole log also proves that exactly one error is reported and that it comes
        // before "done".
        QStringList expected { "status:" + STATUS_CONNECTING };
        if (live)
            expected << "status:" + STATUS_LIVE;
        expected << "connection error:" + message << "done";
        QCOMPARE(log.entries(), expected);
        // The run may still be winding down when its "done" callback has been logged, so this is
        // polled.
        QTRY_VERIFY(!transcriber->is_running());
    }

    void system_audio_failures_end_the_audio_data()
    {
        QTest::addColumn<bool>("has_device");
        QTest::addColumn<QString>("message");
        // The expected hint comes from the function that makes it, because its wording is not what
        // this test is about.
        QTest::newRow("no device") << false << murmex::audio::_system_audio_setup_hint();
        QTest::newRow("every channel count fails") << true << "Channel count 2 not supported";
    }

    void system_audio_failures_end_the_audio()
    {
        QFETCH(bool, has_device);
        QFETCH(QString, message);
        _layer->has_device = has_device;
        // Opening fails in both rows. Without a device the setup hint must be reported, not the
        // open error.
        _layer->open_fails = true;
        CallLog log;
        auto transcriber = transcriber_for(log, _layer);

        transcriber->start();
        QTRY_VERIFY_WITH_TIMEOUT(log.has("done"), 10000);

        QCOMPARE(log.entries(),
                 QStringList({ "status:" + STATUS_CONNECTING, "status:" + STATUS_LIVE,
                               "source error:System audio error: " + message, "done" }));
        // Even with no sound captured, the session is closed in the normal way: nothing but the
        // flush and the end follows the session update.
        QCOMPARE(service([](FakeSpeechService &fake) { return fake.client_messages; }),
                 QStringList({ "session.update", "input_audio.flush", "input_audio.end" }));
    }

    // Frames the service got wrong are passed over, and the stream goes on.
    void malformed_frames_are_ignored()
    {
        service([](FakeSpeechService &fake) {
            fake.deltas = { " Still", " fine." };
            // Each frame is wrong in its own way: a type that is not a string, a text that is
            // null, a number or absent, a top level that is not an object, or no JSON at all. The
            // third one would log "delta: x" if a type inside an array were accepted.
            fake.frames_after_audio = { R"({"type":5})",
                                        R"({"type":null})",
                                        R"({"type":["transcription.text.delta"],"text":"x"})",
                                        R"({"type":"transcription.text.delta","text":null})",
                                        R"({"type":"transcription.text.delta","text":7})",
                                        R"({"type":"transcription.text.delta"})",
                                        R"({"type":{"a":1}})",
                                        R"([1,2])",
                                        "not json",
                                        R"({"type":"session.created","session":5})" };
            return 0;
        });
        CallLog log;
        auto transcriber = transcriber_for(log, _layer);

        transcriber->start();
        QTRY_VERIFY_WITH_TIMEOUT(log.has("delta: Still"), 10000);
        // " fine." is held back until the stop, so its arrival shows that the connection survived
        // the bad frames.
        transcriber->stop();

        QTRY_VERIFY(log.has("done"));
        QCOMPARE(log.entries(),
                 QStringList({ "status:" + STATUS_CONNECTING, "status:" + STATUS_LIVE, "delta: Still",
                               "status:" + STATUS_FINISHING, "delta: fine.", "done" }));
    }

    // A service that stops answering after the session opened raises no socket error at all: the missing pongs
    // end the run with an error the Live flow retries.
    void a_silent_service_is_a_connection_failure()
    {
        service([](FakeSpeechService &fake) {
            fake.silent_sessions = 1;
            return 0;
        });
        CallLog log;
        auto transcriber = transcriber_for(log, _layer);
        // The second value is the limit in milliseconds for a missing answer; 700 appears in the
        // message as 0.7 s.
        transcriber->set_keepalive(100, 700);

        transcriber->start();

        QTRY_VERIFY_WITH_TIMEOUT(log.has("done"), 10000);
        QCOMPARE(
            log.entries(),
            QStringList(
                { "status:" + STATUS_CONNECTING, "status:" + STATUS_LIVE,
                  "connection error:Live transcription connection lost: the speech service did not answer for 0.7 s.",
                  "done" }));
        QVERIFY(!transcriber->is_running());
    }

    // Audio the stuck connection does not take is held up to a bound, then the run fails.
    void audio_a_stuck_connection_does_not_take_is_bounded()
    {
        service([](FakeSpeechService &fake) {
            fake.silent_sessions = 1;
            return 0;
        });
        _layer->speed = 60;
        CallLog log;
        auto transcriber = transcriber_for(log, _layer);
        // A limit of 120 s lies beyond the 60 s this test waits, so the keepalive cannot end the
        // run first and only the full send queue can.
        transcriber->set_keepalive(100, 120000);
        transcriber->set_send_queue_limit(256 * 1024);

        transcriber->start();

        QTRY_VERIFY_WITH_TIMEOUT(log.has("done"), 60000);
        QCOMPARE(
            log.entries(),
            QStringList({ "status:" + STATUS_CONNECTING, "status:" + STATUS_LIVE,
                          "connection error:Live transcription connection failed: the speech service is not taking the "
                          "audio.",
                          "done" }));
    }

    // A capture that breaks (a microphone unplugged) still ends the audio, so the words the service held back
    // arrive before the failure is reported.
    void a_capture_failure_still_ends_the_audio()
    {
        service([](FakeSpeechService &fake) {
            fake.deltas = { " One", " two", " three." };
            return 0;
        });
        CallLog log;
        auto transcriber = transcriber_for(log, _layer);
        // The first argument is not needed. The second is passed on so that the source delivers
        // chunks of the expected size.
        transcriber->use_audio_source(
            [](int, int chunk_frames) { return std::make_unique<BreakingSource>(chunk_frames); });

        transcriber->start();

        QTRY_VERIFY_WITH_TIMEOUT(log.has("done"), 10000);
        // No finishing status appears, because stop() was never called. The source error is held
        // until the last text has arrived, since "done" follows it directly.
        QCOMPARE(log.entries(),
                 QStringList({ "status:" + STATUS_CONNECTING, "status:" + STATUS_LIVE, "delta: One", "delta: two",
                               "delta: three.", "source error:Microphone error: Device unavailable", "done" }));
        const QStringList sent = service([](FakeSpeechService &fake) { return fake.client_messages; });
        QCOMPARE(sent.mid(sent.size() - 2), QStringList({ "input_audio.flush", "input_audio.end" }));
    }

    void stop_before_the_session_exists_ends_quietly()
    {
        service([](FakeSpeechService &fake) {
            // The connection is accepted but the session is never announced, so the run stays in
            // "connecting".
            fake.send_session_created = false;
            return 0;
        });
        CallLog log;
        auto transcriber = transcriber_for(log, _layer);

        transcriber->start();
        // Waiting for the open connection makes sure that stop() meets a run that is waiting for
        // its session, not one that has yet to connect.
        QTRY_COMPARE(service([](FakeSpeechService &fake) { return fake.open_connections; }), 1);
        transcriber->stop();

        QTRY_VERIFY(log.has("done"));
        // With no session there is nothing to finish, so neither a finishing status nor an error
        // is logged.
        QCOMPARE(log.entries(), QStringList({ "status:" + STATUS_CONNECTING, "done" }));
        QTRY_COMPARE(service([](FakeSpeechService &fake) { return fake.closed_connections; }), 1);
    }

    void a_session_that_never_opens_times_out()
    {
        // Given a service that accepts the connection and then says nothing
        service([](FakeSpeechService &fake) {
            fake.send_session_created = false;
            return 0;
        });
        CallLog log;
        auto transcriber = transcriber_for(log, _layer);
        // 300 ms, which the message shows as 0.3 s.
        transcriber->set_session_open_timeout(300);

        transcriber->start();

        // Then the run ends with an error the Live flow can retry, and the connection is closed
        QTRY_VERIFY_WITH_TIMEOUT(log.has("done"), 10000);
        QCOMPARE(
            log.entries(),
            QStringList({ "status:" + STATUS_CONNECTING,
                          "connection error:Live transcription connection timeout: the speech service did not open the "
                          "session within 0.3 s.",
                          "done" }));
        QVERIFY(!transcriber->is_running());
        QTRY_COMPARE(service([](FakeSpeechService &fake) { return fake.closed_connections; }), 1);
    }

    void stop_from_a_callback_does_not_wait_for_itself()
    {
        CallLog log;
        // The callback is made before the transcriber exists, so it captures this pointer by
        // reference. It must be set before start(), as the callback can run from then on.
        RealtimeTranscriber *self = nullptr;
        auto transcriber = transcriber_for(log, _layer, QStringLiteral("test-key"), [&self](const QString &text) {
            // Here stop() is called from inside the run's own callback. Waiting for the run to end
            // would never finish, because the run cannot go on until this callback returns.
            if (text == STATUS_LIVE)
                self->stop();
        });
        self = transcriber.get();

        transcriber->start();
        QTRY_VERIFY_WITH_TIMEOUT(log.has("done"), 10000);

        // How much text arrives around the stop depends on timing, so only the absence of errors
        // and the final "done" are checked.
        QCOMPARE(log.entries().filter(QStringLiteral("error:")), QStringList());
        QCOMPARE(log.entries().last(), QStringLiteral("done"));
    }

    void a_stop_that_gives_up_leaves_the_run_to_finish_safely()
    {
        CallLog log;
        // The callbacks use the log and both semaphores by reference, and the run goes on after
        // the transcriber is destroyed. The wait for "done" at the end keeps these locals alive
        // until then.
        QSemaphore entered, release;
        auto transcriber = std::make_unique<RealtimeTranscriber>(
            "test-key", murmex::speech::REALTIME_MODEL, murmex::speech::DEFAULT_SR, murmex::speech::DEFAULT_CHUNK_MS,
            "system",
            [&](const QString &text) {
                // The first delta finds a count of 0, signals that it is inside the callback and
                // blocks. The test takes that signal and puts it back, so later deltas find a
                // count of 1 and pass straight through.
                if (entered.available() == 0) {
                    entered.release();
                    // The wait is limited to 30 s, so a test that fails before releasing it does
                    // not leave the run blocked for good.
                    release.tryAcquire(1, 30000);
                }
                log.add("delta:" + text);
            },
            nullptr, [&](RunEnd) { log.add("done"); }, nullptr);
        transcriber->use_system_audio_layer(_layer);
        // stop() waits about 500 ms for the rest of the text and then gives up, which must happen
        // while the callback is still blocked.
        transcriber->set_stop_drain(500);

        transcriber->start();
        QVERIFY(entered.tryAcquire(1, 10000));
        entered.release();
        transcriber->stop();
        QVERIFY(!log.has("done"));
        // The object goes away while its run is still inside a callback, and only then is the
        // callback let go. Whatever the run touches from here on must not belong to the
        // transcriber.
        transcriber.reset();
        release.release();

        QTRY_VERIFY_WITH_TIMEOUT(log.has("done"), 10000);
    }
};

// Gives the tests an event loop without needing a display. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestRealtimeTranscriber)
#include "test_realtime_transcriber.moc"
