/*
 * Runs short dictations against a fake service and checks the settings sent ahead of the audio,
 * the change to an older model and the report of the heard language. Each test sets up the fake
 * first, then creates a transcriber whose callbacks write to a log, and lets dictate() take it
 * from start to done. After that the log shows what the caller was told, and the fake shows what
 * the service received. A new service for each test keeps the records of one dictation out of the
 * next.
 */
#include "speech/realtime_fixtures.h"
#include "support/speech_service_thread.h"

#include <QTest>

using namespace fixtures;
using murmex::fakes::FakeSpeechService;
using murmex::speech::ModelChoice;
using murmex::speech::Notice;
using Json = nlohmann::ordered_json;

// What a live session tells the service before its audio, and how it copes with a service that does not offer
// the newest realtime model.
class TestRealtimeSessionSettings : public QObject
{
    Q_OBJECT

    std::unique_ptr<murmex::test_support::SpeechServiceThread> _service;
    std::shared_ptr<PatternLayer> _layer;

    // Passes a callable to the service's thread wrapper and returns its result. All access to the
    // fake goes through here, because the fake lives on another thread.
    template<class Call> auto service(Call call) { return _service->with(call); }

    // One short dictation: start, the first words, stop.
    void dictate(RealtimeTranscriber &transcriber, CallLog &log)
    {
        // Registered before start(), so that a notice from the connection itself is logged too.
        // The "type:detail" form is what notices() searches for.
        transcriber.on_notice([&log](const Notice &notice) { log.add(notice.event_type + ":" + notice.detail); });
        transcriber.on_language([&log](const QString &language) { log.add("language:" + language); });
        transcriber.start();
        // The first words show that the session stands and its settings have been sent, so the
        // stop does not cut into the handshake.
        QTRY_VERIFY_WITH_TIMEOUT(log.has("delta: Hello"), 10000);
        transcriber.stop();
        QTRY_VERIFY(log.has("done"));
    }

    static QStringList notices(CallLog &log, const QString &type)
    {
        QStringList found;
        // The colon belongs to the prefix, so a type that merely begins with the same letters does
        // not match.
        for (const QString &entry : log.entries())
            if (entry.startsWith(type + ":"))
                found << entry;
        return found;
    }

private slots:
    void init()
    {
        _service = std::make_unique<murmex::test_support::SpeechServiceThread>();
        // Set again each time because every test has a new service with its own address.
        qputenv("MURMEX_SPEECH_API_URL", _service->url().toUtf8());
        _layer = std::make_shared<PatternLayer>();
    }

    void cleanup() { _service.reset(); }

    void the_session_update_carries_the_dictionary_and_language_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("refused");
        QTest::addColumn<QString>("expected");
        const QStringList none;
        // Follows from the hints set in the test: outer blanks are trimmed, the empty phrase and
        // the second "Murmex" are dropped, and the comma inside "Acme Cloud, Pro" does not split
        // it.
        QTest::newRow("language and phrases")
            << "de" << none
            << R"({"audio_format":{"encoding":"pcm_s16le","sample_rate":16000},"language":"de",)"
               R"("context_bias":["Acme Cloud, Pro","Murmex","Dr. Müller"]})";
        // An empty language leaves the key out altogether; it is not sent as an empty string.
        QTest::newRow("no language set: the service tells")
            << "" << none
            << R"({"audio_format":{"encoding":"pcm_s16le","sample_rate":16000},)"
               R"("context_bias":["Acme Cloud, Pro","Murmex","Dr. Müller"]})";
        // Refusing the newest model makes the session fall back, and the older one gets neither
        // language nor phrases although both were set.
        QTest::newRow("older model: the audio format only")
            << "de" << QStringList { "voxtral-mini-transcribe-realtime-3" }
            << R"({"audio_format":{"encoding":"pcm_s16le","sample_rate":16000}})";
    }

    void the_session_update_carries_the_dictionary_and_language()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, refused);
        QFETCH(QString, expected);
        service([refused](FakeSpeechService &fake) {
            fake.refused_models = refused;
            return 0;
        });
        CallLog log;
        auto transcriber = transcriber_for(log, _layer);
        // Has to come before the dictation, since the hints travel in the first message of the
        // session.
        transcriber->set_hints(language, { " Acme Cloud, Pro ", "Murmex", "", "Murmex", "Dr. Müller" });

        dictate(*transcriber, log);

        const auto [settings, messages] = service([](FakeSpeechService &fake) {
            // The settings are compared as text, so the order of the keys counts too. Both records
            // are copied out in one call.
            return std::pair { QString::fromStdString(fake.session_settings.dump()), fake.client_messages };
        });
        QCOMPARE(settings, expected);
        QCOMPARE(messages.first(), QStringLiteral("session.update"));
        // One update for the whole dictation, also in the row where a first model was refused.
        QCOMPARE(messages.count(QStringLiteral("session.update")), 1);
        QVERIFY(!log.entries().join('\n').contains("error"));
    }

    void a_refused_model_gives_way_to_the_older_one_data()
    {
        // The refusal can come as an HTTP status before the connection is upgraded or as an event
        // after it; both have to lead to the same fallback.
        QTest::addColumn<bool>("in_band");
        QTest::newRow("HTTP 403 at the handshake") << false;
        QTest::newRow("error event before the session") << true;
    }

    // The service says the account cannot use the model: the next of the tier is tried at once, one event tells,
    // and the process keeps to it.
    void a_refused_model_gives_way_to_the_older_one()
    {
        QFETCH(bool, in_band);
        service([in_band](FakeSpeechService &fake) {
            fake.refused_models = { "voxtral-mini-transcribe-realtime-3" };
            fake.refuse_in_band = in_band;
            return 0;
        });
        // Given to both transcribers: it carries the outcome of the first dictation over to the
        // second.
        const auto choice = std::make_shared<ModelChoice>();
        CallLog first;
        auto transcriber = transcriber_for(first, _layer);
        transcriber->use_model_choice(choice);

        dictate(*transcriber, first);

        QVERIFY2(!first.entries().join('\n').contains("error"), qPrintable(first.entries().join('\n')));
        // Comparing the whole list also proves that the change was told only once.
        QCOMPARE(notices(first, "model_fallback"),
                 QStringList { "model_fallback:voxtral-mini-transcribe-realtime-3 -> "
                               "voxtral-mini-transcribe-realtime-2602" });
        CallLog second;
        auto next = transcriber_for(second, _layer);
        next->use_model_choice(choice);
        dictate(*next, second);

        QVERIFY(notices(second, "model_fallback").isEmpty());
        // Three connections for two dictations: the first tries the newest model and then the
        // older one, the second goes straight to the older one.
        QCOMPARE(service([](FakeSpeechService &fake) { return fake.upgrade_models; }),
                 (QStringList { "voxtral-mini-transcribe-realtime-3", "voxtral-mini-transcribe-realtime-2602",
                                "voxtral-mini-transcribe-realtime-2602" }));
    }

    void the_heard_language_is_told_once()
    {
        service([](FakeSpeechService &fake) {
            fake.detected_language = QStringLiteral("fr");
            return 0;
        });
        CallLog log;
        auto transcriber = transcriber_for(log, _layer);

        dictate(*transcriber, log);

        QCOMPARE(notices(log, "language"), QStringList { "language:fr" });
        // indexOf() gives -1 for a missing entry, which would pass as earlier; the check above
        // rules that out for the language.
        QVERIFY(log.entries().indexOf("language:fr") < log.entries().indexOf("done"));
    }
};

QTEST_GUILESS_MAIN(TestRealtimeSessionSettings)
#include "test_realtime_session_settings.moc"
