// The rule of the target's application through a dictation: read once when the target is chosen, it decides that
// dictation's settings in Batch and Live, and whether Enter follows the text.
#include "session_fakes.h"

using namespace fakes;

namespace
{

const Record GEDIT_RULE = Record::array({ { { "app", "GEDIT" }, { "auto_enter", true } } });

} // namespace

class TestAppRuleFlow : public QObject
{
    Q_OBJECT

private slots:
    void enter_after_the_text_data()
    {
        QTest::addColumn<Record>("settings");
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("focus_at_delivery");
        QTest::addColumn<bool>("typing_works");
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<QStringList>("keyboard");
        const QStringList typed_then_enter { "type:hello there", "shortcut:enter" };
        const QStringList typed { "type:hello there" };
        QTest::newRow("rule of the target")
            << Record { { "app_rules", GEDIT_RULE } } << 7 << 7 << true << "hello there" << typed_then_enter;
        QTest::newRow("rule of another app") << Record { { "app_rules", GEDIT_RULE } } << 8 << 8 << true
                                             << "hello there" << QStringList { "type:hello there" };
        QTest::newRow("the setting, no rule")
            << Record { { "auto_enter", true } } << 7 << 7 << true << "hello there" << typed_then_enter;
        QTest::newRow("rule says no")
            << Record { { "auto_enter", true },
                        { "app_rules", Record::array({ { { "app", "gedit" }, { "auto_enter", false } } }) } }
            << 7 << 7 << true << "hello there" << typed;
        QTest::newRow("the focus moved away")
            << Record { { "app_rules", GEDIT_RULE } } << 7 << 9 << true << "hello there" << typed;
        QTest::newRow("typing failed") << Record { { "app_rules", GEDIT_RULE } } << 7 << 7 << false << "hello there"
                                       << QStringList();
        QTest::newRow("a spoken Enter already") << Record { { "app_rules", GEDIT_RULE } } << 7 << 7 << true
                                                << "hello there press enter" << QStringList { "type:hello there\r" };
    }

    // Given a rule or the setting asking for Enter, when a Batch dictation is delivered, then Enter follows only a
    // whole text in the window that still has the focus, and never a second time after a spoken Enter.
    void enter_after_the_text()
    {
        QFETCH(Record, settings);
        QFETCH(int, target);
        QFETCH(int, focus_at_delivery);
        QFETCH(bool, typing_works);
        QFETCH(QString, transcript);
        QFETCH(QStringList, keyboard);
        Harness h(settings);
        h.make();
        h.transcript = transcript;
        h.typing_works = typing_works;
        h.focused_window = target;
        h.begin_recording();
        h.focused_window = focus_at_delivery;
        h.app->run_action_handler();
        h.settle();
        QCOMPARE(h.typed(), keyboard);
    }

    void enter_after_a_live_session_data()
    {
        QTest::addColumn<bool>("last_words_missing");
        QTest::addColumn<QStringList>("keyboard");
        QTest::newRow("ended whole") << false << QStringList { "type:Hello", "type: there", "shortcut:enter" };
        QTest::newRow("last words missing") << true << QStringList { "type:Hello", "type: there" };
    }

    // Given a rule asking for Enter, when a Live session ends, then Enter follows its last chunk, unless words
    // were lost.
    void enter_after_a_live_session()
    {
        QFETCH(bool, last_words_missing);
        QFETCH(QStringList, keyboard);
        Harness h(Record { { "mode", "Live" }, { "app_rules", GEDIT_RULE } });
        h.make();
        h.begin_recording();
        h.stream()->callbacks.on_delta("Hello");
        h.settle();
        h.fire_timer();
        h.drain_on_stop = QStringList { " there" };
        h.end_on_stop = last_words_missing ? LiveEnd::last_words_missing : LiveEnd::complete;
        h.app->run_action_handler();
        h.settle();
        QTRY_COMPARE(h.typed(), keyboard);
        QCOMPARE(h.view.action, QStringLiteral("Start"));
    }

    // Given a rule for the target's application, when a Live session runs, then the stream gets the rule's language
    // and the chunks are delivered the rule's way; the settings file is not changed.
    void live_follows_the_rule()
    {
        const Record rules
            = Record::array({ { { "app", "xterm" }, { "typing_mode", "paste" } },
                              { { "app", "XTerm" }, { "language", "de" } },
                              { { "app", "gedit" }, { "language", "fr" }, { "typing_mode", "paste" } } });
        Harness h(Record { { "mode", "Live" }, { "language", "en" }, { "app_rules", rules } });
        h.make();
        h.begin_recording();
        QCOMPARE(h.last_live_hints.language, QStringLiteral("fr"));
        h.stream()->callbacks.on_delta("Bonjour");
        h.settle();
        h.fire_timer();
        QTRY_COMPARE(h.typed(), QStringList { "type:Bonjour" });
        QCOMPARE(h.delivery_paces(), QStringList { "paste" });
        QCOMPARE(h.app->cfg().language, QStringLiteral("en"));
        QCOMPARE(h.app->cfg().typing_mode, murmex::config::TypingMode::compatible);
    }
};

QTEST_GUILESS_MAIN(TestAppRuleFlow)
#include "test_app_rule_flow.moc"
