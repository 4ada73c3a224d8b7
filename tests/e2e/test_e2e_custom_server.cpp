// A self-hosted speech server on the real widget: with a custom server chosen, a dictation goes to that server
// alone, with that server's own key from the system keychain, and its text is typed.
#include "core/speech_key_store.h"
#include "e2e/desk_steps.h"
#include "support/private_keyring.h"

#include <QTest>

using namespace murmex::e2e;
using murmex::fakes::FakeSpeechService;
using murmex::test_support::PrivateKeyring;
using murmex::test_support::SpeechServiceThread;

namespace
{

const QString SERVER_KEY = QStringLiteral("local-server-key-42");
const QString SERVER_TEXT = QStringLiteral("Typed by the local server.");

} // namespace

class TestE2eCustomServer : public QObject
{
    Q_OBJECT

    PrivateKeyring _keyring;

private slots:
    void initTestCase()
    {
        QVERIFY2(DesktopRig::missing_parts().isEmpty(),
                 qPrintable("the test desktop lacks: " + DesktopRig::missing_parts()));
        const QString problem = _keyring.start();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // This process stores the server's key; the widgets it starts read it from the same keyring.
        _keyring.steer_this_process();
        QCOMPARE(murmex::SpeechKeyStore::write_custom_server_key(SERVER_KEY), QString());
    }

    void cleanupTestCase() { _keyring.stop(); }

    void dictation_goes_to_the_custom_server_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("Batch") << "Batch";
        // Live needs the vendor's realtime service: the dictation is recorded in Batch for the server.
        QTest::newRow("Live") << "Live";
    }

    // Given a custom server on 127.0.0.1 chosen with its key in the keychain, when the user dictates, then the
    // server gets the plain request with its own key, never the vendor's, the vendor's service gets nothing, and
    // the server's text is typed.
    void dictation_goes_to_the_custom_server()
    {
        QFETCH(QString, mode);
        SpeechServiceThread server(SERVER_KEY);
        server.with([](FakeSpeechService &service) {
            service.transcription_text = SERVER_TEXT;
            return 0;
        });
        DesktopRig rig;
        Desk desk;
        const Json config = { { "mode", mode.toStdString() },
                              { "language", "en" },
                              { "personal_dictionary", { "Murmex" } },
                              { "speech_service", "custom" },
                              { "custom_server_url", (server.url() + "/v1").toStdString() },
                              { "custom_server_model", "whisper-1" } };
        CHECKED(open_desk(rig, config, desk));
        const QString wav = rig.speech_wav(QStringLiteral("Please send the report today."));
        CHECKED(start_session(rig, desk, "recording_started"));
        CHECKED(play(rig, wav));
        QVERIFY(rig.click(DesktopRig::action_button(desk.widget.rect)));
        QTRY_VERIFY_WITH_TIMEOUT(rig.event("batch_transcribed").has_value(), FLOW_TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(rig.target_text(), SERVER_TEXT, FLOW_TIMEOUT_MS);

        QCOMPARE(QString::fromStdString(rig.event("recording_started")->value("mode", "")), QStringLiteral("batch"));
        QVERIFY(!rig.event("live_started"));
        const auto seen = server.with([](FakeSpeechService &service) {
            QStringList names;
            for (const auto &part : service.rest_parts)
                names << QString::fromUtf8(part.name);
            return QStringList { QString::fromUtf8(service.rest_authorization), service.rest_models.join(','),
                                 names.join(',') };
        });
        QCOMPARE(seen, (QStringList { "Bearer " + SERVER_KEY, "whisper-1", "model,language,file" }));
        QCOMPARE(rig.speech.with([](FakeSpeechService &service) { return service.rest_requests; }), 0);
        QCOMPARE(rig.speech.with([](FakeSpeechService &service) { return service.upgrade_requests; }), 0);
    }
};

QTEST_MAIN(TestE2eCustomServer)
#include "test_e2e_custom_server.moc"
