// Dictation against a speech service that does not offer the newest models: the widget must dictate as ever, on
// the older model of each kind, and the log must say that it switched.
#include "e2e/desk_steps.h"

#include <QTest>

using namespace murmex::e2e;
using murmex::fakes::FakeSpeechService;

class TestE2eSpeechModels : public QObject
{
    Q_OBJECT

    static QStringList details_of(const DesktopRig &rig, const QString &type)
    {
        QStringList details;
        for (const Json &event : rig.events())
            if (event["eventType"] == type.toStdString())
                details << QString::fromStdString(event["detail"].get<std::string>());
        return details;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(DesktopRig::missing_parts().isEmpty(),
                 qPrintable("the test desktop lacks: " + DesktopRig::missing_parts()));
    }

    void each_mode_dictates_on_the_older_model_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("older");
        QTest::addColumn<QString>("done_event");
        QTest::newRow("Batch") << "Batch"
                               << "voxtral-mini-transcribe-3"
                               << "voxtral-mini-2602"
                               << "batch_transcribed";
        QTest::newRow("Live") << "Live"
                              << "voxtral-mini-transcribe-realtime-3"
                              << "voxtral-mini-transcribe-realtime-2602"
                              << "live_completed";
    }

    // Given a service that refuses the Voxtral 3 model of the mode and a dictionary with a phrase, when the user
    // dictates once, then the text lands in the target, one event tells of the switch, no error shows, and the
    // older model gets what it takes: single words, and no session fields but the audio format.
    void each_mode_dictates_on_the_older_model()
    {
        QFETCH(QString, mode);
        QFETCH(QString, refused);
        QFETCH(QString, older);
        QFETCH(QString, done_event);
        DesktopRig rig;
        rig.speech.with([refused](FakeSpeechService &service) {
            service.refused_models = { refused };
            service.transcription_text = QStringLiteral("Older model words.");
            service.deltas = { QStringLiteral("Older"), QStringLiteral(" model words.") };
            return 0;
        });
        Desk desk;
        CHECKED(open_desk(
            rig, { { "mode", mode.toStdString() }, { "personal_dictionary", { "Murmex", "Acme Cloud" } } }, desk));
        const QString wav = rig.speech_wav(QStringLiteral("Hello world, this is a short dictation."));

        CHECKED(start_session(rig, desk, mode == "Live" ? "live_started" : "recording_started"));
        CHECKED(play(rig, wav));
        QVERIFY(rig.click(DesktopRig::action_button(desk.widget.rect)));
        QTRY_COMPARE_WITH_TIMEOUT(rig.target_text(), QStringLiteral("Older model words."), FLOW_TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(count_of(rig, done_event), 1, FLOW_TIMEOUT_MS);

        QCOMPARE(details_of(rig, "model_fallback"), QStringList { refused + " -> " + older });
        for (const QString &type : rig.event_types())
            QVERIFY2(!type.contains(QLatin1String("error")), qPrintable(type));
        struct Seen {
            QStringList models, bias;
            QString settings;
        };
        const Seen seen = rig.speech.with([&mode](FakeSpeechService &service) {
            return mode == "Live"
                ? Seen { service.upgrade_models, {}, QString::fromStdString(service.session_settings.dump()) }
                : Seen { service.rest_models, service.rest_context_bias, {} };
        });
        QCOMPARE(seen.models, (QStringList { refused, older }));
        if (mode == "Live")
            QCOMPARE(seen.settings, QStringLiteral(R"({"audio_format":{"encoding":"pcm_s16le","sample_rate":16000}})"));
        else
            QCOMPARE(seen.bias, QStringList { "Murmex" });
    }

    void batch_uploads_in_a_format_the_service_takes_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QByteArrayList>("refused");
        QTest::addColumn<QStringList>("uploads");
        QTest::addColumn<QStringList>("fallbacks");
        const QString opus = QStringLiteral("opus audio/ogg ogg");
        const QString flac = QStringLiteral("flac audio/flac flac");
        const QString wav = QStringLiteral("wav audio/wav wav");
        QTest::newRow("Opus taken") << "opus" << QByteArrayList {} << QStringList { opus, opus } << QStringList {};
        QTest::newRow("Opus refused") << "opus" << QByteArrayList { "opus" } << QStringList { opus, flac, flac }
                                      << QStringList { "opus -> flac" };
        QTest::newRow("Opus and FLAC refused")
            << "opus" << QByteArrayList { "opus", "flac" } << QStringList { opus, flac, wav, wav }
            << QStringList { "opus -> flac", "flac -> wav" };
        QTest::newRow("WAV chosen") << "wav" << QByteArrayList {} << QStringList { wav, wav } << QStringList {};
    }

    // Given an upload format in the settings and a service that refuses some formats, when the user dictates twice
    // in Batch mode, then both texts are typed exactly, a refused format falls back to the next once, with one
    // event, and the second dictation is sent in the format the service took at once.
    void batch_uploads_in_a_format_the_service_takes()
    {
        QFETCH(QString, chosen);
        QFETCH(QByteArrayList, refused);
        QFETCH(QStringList, uploads);
        QFETCH(QStringList, fallbacks);
        DesktopRig rig;
        rig.speech.with([refused](FakeSpeechService &service) {
            service.refused_formats = refused;
            service.transcription_text = QStringLiteral("Hello world.");
            return 0;
        });
        Desk desk;
        CHECKED(open_desk(rig, { { "mode", "Batch" }, { "upload_format", chosen.toStdString() } }, desk));
        const QString wav = rig.speech_wav(QStringLiteral("Hello world."));
        int done = 0;
        for (const QString &typed : { QStringLiteral("Hello world."), QStringLiteral("Hello world. Hello world.") }) {
            CHECKED(start_session(rig, desk, "recording_started"));
            CHECKED(play(rig, wav));
            QVERIFY(rig.click(DesktopRig::action_button(desk.widget.rect)));
            QTRY_COMPARE_WITH_TIMEOUT(rig.target_text(), typed, FLOW_TIMEOUT_MS);
            ++done;
            QTRY_COMPARE_WITH_TIMEOUT(count_of(rig, "batch_transcribed"), done, FLOW_TIMEOUT_MS);
        }
        QCOMPARE(rig.speech.with([](FakeSpeechService &service) { return service.rest_uploads; }), uploads);
        QCOMPARE(details_of(rig, "upload_format_fallback"), fallbacks);
    }
};

QTEST_MAIN(TestE2eSpeechModels)
#include "test_e2e_speech_models.moc"
