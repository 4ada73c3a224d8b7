// Polish on the real widget: the chat model's reply is typed when it can be trusted and comes in time; otherwise
// the processed transcript is.
#include "e2e/desk_steps.h"

#include <QTest>

using namespace murmex::e2e;
using murmex::fakes::FakeChatCompletions;
using murmex::fakes::FakeSpeechService;

class TestE2ePolish : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(DesktopRig::missing_parts().isEmpty(),
                 qPrintable("the test desktop lacks: " + DesktopRig::missing_parts()));
    }

    void batch_dictation_is_polished_data()
    {
        QTest::addColumn<QString>("polish");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("chat_requests");
        const QString polished = QStringLiteral("Kindly send the report today.");
        const QString unpolished = QStringLiteral("um please send the report today");
        QTest::newRow("reply typed") << "clean" << int(FakeChatCompletions::Answer::reply) << polished << 1;
        QTest::newRow("silent chat") << "clean" << int(FakeChatCompletions::Answer::silent) << unpolished << 1;
        QTest::newRow("truncated reply") << "clean" << int(FakeChatCompletions::Answer::truncate) << unpolished << 1;
        QTest::newRow("polish off") << "off" << int(FakeChatCompletions::Answer::reply) << unpolished << 0;
    }

    // Given polish on, when the user dictates in Batch mode, then the chat's reply is typed; a chat that never
    // answers or stops early leaves the processed transcript typed; with polish off no chat request is made.
    void batch_dictation_is_polished()
    {
        QFETCH(QString, polish);
        QFETCH(int, answer);
        QFETCH(QString, expected);
        QFETCH(int, chat_requests);
        DesktopRig rig;
        rig.speech.with([answer](FakeSpeechService &service) {
            service.transcription_text = QStringLiteral("um please send the report today");
            service.chat.answer = FakeChatCompletions::Answer(answer);
            service.chat.reply_text = QStringLiteral("Kindly send the report today.");
            return 0;
        });
        Desk desk;
        const Json config
            = { { "mode", "Batch" }, { "dictation_profile", "notes" }, { "polish", polish.toStdString() } };
        CHECKED(open_desk(rig, config, desk));
        const QString wav = rig.speech_wav(QStringLiteral("Please send the report today."));
        CHECKED(start_session(rig, desk, "recording_started"));
        CHECKED(play(rig, wav));
        QVERIFY(rig.click(DesktopRig::action_button(desk.widget.rect)));
        QTRY_VERIFY_WITH_TIMEOUT(rig.event("batch_transcribed").has_value(), FLOW_TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(rig.target_text(), expected, FLOW_TIMEOUT_MS);
        QCOMPARE(rig.speech.with([](FakeSpeechService &service) { return service.chat.requests; }), chat_requests);
    }

    void app_rule_overrides_the_settings_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("chat_requests");
        const QString polished = QStringLiteral("Kindly send the report today.");
        const QString notes = QStringLiteral("um please send the report today");
        QTest::newRow("polish off for the target") << R"([{"app": "target_window", "polish": "off"}])" << notes << 0;
        QTest::newRow("another app's rule") << R"([{"app": "gedit", "polish": "off"}])" << polished << 1;
        QTest::newRow("profile, any case")
            << R"([{"app": "TARGET_WINDOW", "polish": "off", "dictation_profile": "email"}])"
            << "Please send the report today." << 0;
        QTest::newRow("auto-Enter") << R"([{"app": "target_window", "auto_enter": true}])" << polished + "\n" << 1;
    }

    // Given polish on and a rule per application, when the user dictates into the target window (WM_CLASS
    // "target_window"), then the first rule naming its application decides polish, profile and Enter for that
    // dictation, and a rule for another application changes nothing.
    void app_rule_overrides_the_settings()
    {
        QFETCH(QString, rule);
        QFETCH(QString, expected);
        QFETCH(int, chat_requests);
        DesktopRig rig;
        rig.speech.with([](FakeSpeechService &service) {
            service.transcription_text = QStringLiteral("um please send the report today");
            service.chat.reply_text = QStringLiteral("Kindly send the report today.");
            return 0;
        });
        Desk desk;
        const Json config = { { "mode", "Batch" },
                              { "dictation_profile", "notes" },
                              { "polish", "clean" },
                              { "app_rules", Json::parse(rule.toStdString()) } };
        CHECKED(open_desk(rig, config, desk));
        const QString wav = rig.speech_wav(QStringLiteral("Please send the report today."));
        CHECKED(start_session(rig, desk, "recording_started"));
        CHECKED(play(rig, wav));
        QVERIFY(rig.click(DesktopRig::action_button(desk.widget.rect)));
        QTRY_VERIFY_WITH_TIMEOUT(rig.event("batch_transcribed").has_value(), FLOW_TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(rig.target_text(), expected, FLOW_TIMEOUT_MS);
        QCOMPARE(rig.speech.with([](FakeSpeechService &service) { return service.chat.requests; }), chat_requests);
        // Enter comes after the whole text, as the last key.
        const QStringList keys = rig.target_keys();
        QVERIFY(!keys.isEmpty());
        QCOMPARE(keys.last() == QString::number(Qt::Key_Return), expected.endsWith(u'\n'));
    }
};

QTEST_MAIN(TestE2ePolish)
#include "test_e2e_polish.moc"
