#include "platform/windows/command_line.h"
#include "platform/windows/send_input_plan.h"
#include "platform/windows/utf16.h"

#include <QStringList>
#include <QTest>

using namespace murmex::platform;

namespace
{

QString hex_units(const std::u16string &units)
{
    QStringList out;
    for (const char16_t unit : units)
        out << QString::number(unit, 16).toUpper().rightJustified(4, '0');
    return out.join(' ');
}

// One word per keystroke pair, "|" between characters (where the typing interval falls): "ENTER", "TAB",
// or the code unit in hex. A pair whose records differ from the expected down/up form shows as "?".
QString describe(const std::vector<PlannedCharacter> &plan)
{
    QStringList characters;
    for (const PlannedCharacter &character : plan) {
        QStringList pairs;
        for (const KeyPair &pair : character.pairs) {
            if (pair == key_pair(ENTER_VK))
                pairs << "ENTER";
            else if (pair == key_pair(TAB_VK))
                pairs << "TAB";
            else if (pair == unicode_unit_pair(pair[0].scan))
                pairs << QString::number(pair[0].scan, 16).toUpper();
            else
                pairs << "?";
        }
        characters << pairs.join(' ');
    }
    return characters.join(" | ");
}

} // namespace

class TestWindowsInput : public QObject
{
    Q_OBJECT

private slots:
    void records_carry_the_system_values()
    {
        // Given the Windows values KEYEVENTF_KEYUP 2, KEYEVENTF_UNICODE 4, VK_RETURN 13
        const KeyPair enter = key_pair(13);
        QVERIFY((enter[0] == KeyRecord { 13, 0, 0 }));
        QVERIFY((enter[1] == KeyRecord { 13, 0, 2 }));
        const KeyPair unit = unicode_unit_pair(0xD83D);
        QVERIFY((unit[0] == KeyRecord { 0, 0xD83D, 4 }));
        QVERIFY((unit[1] == KeyRecord { 0, 0xD83D, 6 }));
    }

    void native_typing_plan_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("crlf is one enter") << QByteArray("a\r\nb") << "61 | ENTER | 62";
        QTest::newRow("lone cr is enter") << QByteArray("a\rb") << "61 | ENTER | 62";
        QTest::newRow("lf then cr is two enters") << QByteArray("a\n\rb") << "61 | ENTER | ENTER | 62";
        QTest::newRow("cr cr lf") << QByteArray("\r\r\n") << "ENTER | ENTER";
        QTest::newRow("tab key") << QByteArray("a\tb") << "61 | TAB | 62";
        QTest::newRow("accented letter is one unit") << QByteArray("\xC3\xA9") << "E9";
        QTest::newRow("emoji is a surrogate pair, one pause")
            << QByteArray("x\xF0\x9F\x98\x80y") << "78 | D83D DE00 | 79";
        QTest::newRow("broken utf-8 types the replacement") << QByteArray("a\xFF") << "61 | FFFD";
        QTest::newRow("empty") << QByteArray() << "";
    }

    void native_typing_plan()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, expected);
        QCOMPARE(describe(plan_native_typing(text.toStdString())), expected);
    }

    void utf8_to_utf16_data()
    {
        QTest::addColumn<QByteArray>("utf8");
        QTest::addColumn<QString>("units");
        QTest::newRow("ascii") << QByteArray("Az") << "0041 007A";
        QTest::newRow("two and three bytes") << QByteArray("\xC3\x9F\xE2\x82\xAC") << "00DF 20AC";
        QTest::newRow("four bytes") << QByteArray("\xF0\x9F\x98\x80") << "D83D DE00";
        QTest::newRow("truncated sequence") << QByteArray("\xE2\x82") << "FFFD FFFD";
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << "FFFD FFFD";
        QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80") << "FFFD FFFD FFFD";
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << "FFFD FFFD FFFD FFFD";
    }

    void utf8_to_utf16()
    {
        QFETCH(QByteArray, utf8);
        QFETCH(QString, units);
        QCOMPARE(hex_units(murmex::platform::utf8_to_utf16(utf8.toStdString())), units);
        // The iterator the typing path uses yields the same units.
        const auto iterated = _iter_utf16_units(utf8.toStdString());
        QCOMPARE(hex_units(std::u16string(iterated.begin(), iterated.end())), units);
    }

    void utf16_to_utf8_round_trip()
    {
        const std::string text = "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80";
        QCOMPARE(utf16_to_utf8(murmex::platform::utf8_to_utf16(text)), text);
        // A lone surrogate from a device name cannot be encoded and becomes U+FFFD.
        QCOMPARE(utf16_to_utf8(u"a\xD800z"), std::string("a\xEF\xBF\xBDz"));
        QCOMPARE(utf16_to_utf8(u"\xDE00"), std::string("\xEF\xBF\xBD"));
    }

    void command_line_quoting_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("line");
        QTest::newRow("plain") << QStringList { "msiexec", "/i", "C:\\u\\a.msi" } << "msiexec /i C:\\u\\a.msi";
        QTest::newRow("blank") << QStringList { "C:\\Program Files\\x.exe", "/S" } << "\"C:\\Program Files\\x.exe\" /S";
        QTest::newRow("empty argument") << QStringList { "p", "" } << "p \"\"";
        QTest::newRow("quote") << QStringList { "p", "say \"hi\"" } << "p \"say \\\"hi\\\"\"";
        QTest::newRow("trailing backslash in quotes")
            << QStringList { "explorer", "C:\\my dir\\" } << "explorer \"C:\\my dir\\\\\"";
        QTest::newRow("backslashes before a quote") << QStringList { "p", "a\\\"b" } << "p \"a\\\\\\\"b\"";
        QTest::newRow("backslashes elsewhere stay") << QStringList { "p", "a\\\\b c" } << "p \"a\\\\b c\"";
    }

    void command_line_quoting()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, line);
        std::vector<std::string> rest;
        for (qsizetype i = 1; i < args.size(); ++i)
            rest.push_back(args[i].toStdString());
        QCOMPARE(QString::fromStdString(windows_command_line(args[0].toStdString(), rest)), line);
    }

    void update_command_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("expected");
        QTest::newRow("msi") << "msi"
                             << "msiexec|/i,C:\\T\\murmex_updates\\m.pkg,/quiet,/norestart";
        QTest::newRow("zip opens the folder") << "zip"
                                              << "explorer|C:\\T\\murmex_updates";
        QTest::newRow("exe runs itself") << "exe"
                                         << "C:\\T\\murmex_updates\\m.pkg|/quiet,/norestart";
        QTest::newRow("unknown type runs itself") << ""
                                                  << "C:\\T\\murmex_updates\\m.pkg|/quiet,/norestart";
    }

    void update_command()
    {
        QFETCH(QString, type);
        QFETCH(QString, expected);
        const LaunchCommand command
            = windows_update_command("C:\\T\\murmex_updates\\m.pkg", type.toStdString(), { "/quiet", "/norestart" });
        QStringList args;
        for (const std::string &arg : command.args)
            args << QString::fromStdString(arg);
        QCOMPARE(QString::fromStdString(command.program) + "|" + args.join(','), expected);
        QCOMPARE(command.working_dir, std::string("C:\\T\\murmex_updates"));
    }

    void parent_folder_keeps_roots()
    {
        QCOMPARE(parent_folder("C:\\a.msi"), std::string("C:\\"));
        QCOMPARE(parent_folder("C:/t/a.msi"), std::string("C:/t"));
        QCOMPARE(parent_folder("/a.zip"), std::string("/"));
        QCOMPARE(parent_folder("a.zip"), std::string());
    }
};

QTEST_GUILESS_MAIN(TestWindowsInput)
#include "test_windows_input.moc"
