// Settings per application: which rule a dictation into an application gets, and what it changes.
#include "core/app_rules.h"

#include <QTest>

namespace config = murmex::config;
using config::Record;

// All three tests start from the same list: which rule is matched, what a match changes, and
// whether the list survives being written and read.
class TestAppRules : public QObject
{
    Q_OBJECT

    // As a user writes them in config.json.
    static config::Settings settings()
    {
        Record record = Record::object();
        record["language"] = "de";
        record["polish"] = "clean";
        // The table below names these rules by position, so adding or moving one shifts the
        // expected indexes. Rules 0 and 3 name one application in different case, and rule 2 has
        // spaces around its name that must not count.
        record["app_rules"] = Record::array({
            { { "app", "Slack" }, { "polish", "message" }, { "auto_enter", true } },
            { { "app", "xterm" }, { "typing_mode", "fast" }, { "polish", "off" } },
            { { "app", " Navigator " }, { "language", "fr" } },
            { { "app", "slack" }, { "polish", "email" } },
            { { "app", "thunderbird.exe" }, { "dictation_profile", "email" } },
            { { "app", "com.apple.mail" }, { "polish", "email" } },
        });
        const config::Reading reading = config::read_settings(record);
        // QVERIFY leaves its function with a plain return, which would not compile in one that
        // returns Settings, so it sits in a void lambda. On failure the settings are still
        // returned.
        [&] { QVERIFY(reading.ignored.empty()); }();
        return reading.settings;
    }

private slots:
    void first_matching_rule_wins_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("rule"); // its index in the list, -1 for none
        QTest::newRow("class") << QStringList { "slack", "Slack" } << 0;
        // Rule 0 (Slack) and rule 3 (slack) both fit; the lower index wins, so polish is message
        // and not email.
        QTest::newRow("case ignored, first of two for the same app") << QStringList { "SLACK" } << 0;
        QTest::newRow("instance only") << QStringList { "xterm", "XTerm" } << 1;
        QTest::newRow("class only, rule trimmed") << QStringList { "firefox-esr", "navigator" } << 2;
        QTest::newRow("windows executable") << QStringList { "Thunderbird.EXE", "thunderbird" } << 4;
        QTest::newRow("bundle id") << QStringList { "com.apple.Mail" } << 5;
        QTest::newRow("no rule") << QStringList { "gedit", "Gedit" } << -1;
        QTest::newRow("no name known") << QStringList {} << -1;
        QTest::newRow("blank name") << QStringList { "", " " } << -1;
        // Names are compared whole: slackware begins with slack and still gets no rule.
        QTest::newRow("part of a name") << QStringList { "slackware" } << -1;
    }

    void first_matching_rule_wins()
    {
        QFETCH(QStringList, names);
        QFETCH(int, rule);
        const config::Settings held = settings();
        const config::AppRule *found = config::rule_for_app(held.app_rules, names);
        // The match points into held.app_rules, so subtracting the start of the list gives its
        // index, and held must outlive the pointer. Null means no rule and becomes -1.
        QCOMPARE(found ? int(found - held.app_rules.data()) : -1, rule);
    }

    void rule_overrides_only_what_it_sets()
    {
        const config::Settings held = settings();
        const config::Settings slack = config::settings_for_app(held, { "slack" });
        QCOMPARE(slack.polish, config::Polish::message);
        QCOMPARE(slack.auto_enter, true);
        QCOMPARE(slack.language, QStringLiteral("de"));
        QCOMPARE(slack.typing_mode, held.typing_mode);
        const config::Settings terminal = config::settings_for_app(held, { "xterm", "XTerm" });
        QCOMPARE(terminal.polish, config::Polish::off);
        QCOMPARE(terminal.typing_mode, config::TypingMode::fast);
        QCOMPARE(terminal.auto_enter, false);
        QCOMPARE(config::settings_for_app(held, { "Navigator" }).language, QStringLiteral("fr"));
        QCOMPARE(config::settings_for_app(held, { "thunderbird.exe" }).dictation_profile,
                 config::DictationProfile::email);
        QVERIFY(config::settings_for_app(held, { "gedit" }) == held);
    }

    void rules_written_back_read_the_same()
    {
        const config::Settings held = settings();
        Record written = Record::object();
        // Writing into an empty object means that whatever is read back came from the settings
        // alone.
        config::write_all(held, written);
        QVERIFY(config::settings_from(written) == held);
    }
};

QTEST_GUILESS_MAIN(TestAppRules)
#include "test_app_rules.moc"
