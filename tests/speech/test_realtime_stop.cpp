#include "speech/realtime_fixtures.h"
#include "support/speech_service_thread.h"

#include <QTest>

using namespace fixtures;
using murmex::fakes::FakeSpeechService;
using murmex::test_support::SpeechServiceThread;

// What a stop does with the words the service still owes for the audio already sent.
class TestRealtimeStop : public QObject
{
    Q_OBJECT

    std::unique_ptr<SpeechServiceThread> _service;
    std::shared_ptr<PatternLayer> _layer;

    template<class Call> auto service(Call call) { return _service->with(call); }

private slots:
    void init()
    {
        _service = std::make_unique<SpeechServiceThread>();
        qputenv("MURMEX_SPEECH_API_URL", _service->url().toUtf8());
        _layer = std::make_shared<PatternLayer>();
    }

    void cleanup() { _service.reset(); }

    // The service may take seconds to answer the end of the audio: its last words still arrive, and the run ends
    // only then.
    void last_words_that_come_late_still_arrive()
    {
        service([](FakeSpeechService &fake) {
            fake.deltas = { " Hello", " and the last words" };
            fake.done_delay_ms = 2500;
            return 0;
        });
        CallLog log;
        auto transcriber = transcriber_for(log, _layer);

        transcriber->start();
        QTRY_VERIFY_WITH_TIMEOUT(log.has("delta: Hello"), 10000);
        transcriber->stop();

        QTRY_VERIFY_WITH_TIMEOUT(log.has("done"), 15000);
        const QStringList seen = log.entries();
        QCOMPARE(seen.mid(seen.size() - 2), QStringList({ "delta: and the last words", "done" }));
    }

    // A caller that cannot wait long (the window closing) stops with a short wait: the run goes on without it and
    // still ends with the last words.
    void a_short_stop_leaves_the_last_words_to_the_run()
    {
        service([](FakeSpeechService &fake) {
            fake.deltas = { " Hello", " and the last words" };
            fake.done_delay_ms = 2500;
            return 0;
        });
        CallLog log;
        auto transcriber = transcriber_for(log, _layer);

        transcriber->start();
        QTRY_VERIFY_WITH_TIMEOUT(log.has("delta: Hello"), 10000);
        transcriber->stop(100);
        QVERIFY(!log.has("done"));

        QTRY_VERIFY_WITH_TIMEOUT(log.has("done"), 15000);
        QVERIFY(log.has("delta: and the last words"));
    }

    void last_words_that_never_come_are_reported_data()
    {
        QTest::addColumn<bool>("drop");
        QTest::newRow("no answer") << false;
        QTest::newRow("connection lost while waiting") << true;
    }

    // When the text of the last audio does not come, the run still ends, and its end says the words are missing;
    // the stop keeps any error to itself.
    void last_words_that_never_come_are_reported()
    {
        QFETCH(bool, drop);
        service([](FakeSpeechService &fake) {
            fake.deltas = { " Hello", " and the last words" };
            fake.answers_end = false;
            return 0;
        });
        CallLog log;
        auto transcriber = transcriber_for(log, _layer, QStringLiteral("test-key"), [&](const QString &text) {
            if (drop && text == murmex::speech::STATUS_FINISHING)
                service([](FakeSpeechService &fake) {
                    fake.drop_connections();
                    return 0;
                });
        });
        transcriber->set_stop_drain(1000);

        transcriber->start();
        QTRY_VERIFY_WITH_TIMEOUT(log.has("delta: Hello"), 10000);
        transcriber->stop();

        QTRY_VERIFY_WITH_TIMEOUT(log.has("done:final text missing"), 10000);
        const QStringList seen = log.entries();
        QCOMPARE(
            seen.mid(seen.size() - 3),
            QStringList({ "delta: Hello", "status:" + murmex::speech::STATUS_FINISHING, "done:final text missing" }));
    }
};

QTEST_GUILESS_MAIN(TestRealtimeStop)
#include "test_realtime_stop.moc"
