/*
 * Pins down the helpers behind typing and program launching on Windows: key records, text split
 * into keystrokes, key names of chords, UTF-8 and UTF-16 conversion, and command line quoting. Qt
 * Test runs a slot once for each row of the slot named after it with _data, so the column names
 * and types there must match the QFETCH lines. The slots share no state, so each can run alone or
 * in any order.
 */
#include "platform/windows/command_line.h"
#include "platform/windows/send_input_records.h"
#include "platform/windows/utf16.h"

#include <QStringList>
#include <QTest>

using namespace murmex::platform;
using Keystrokes = std::vector<std::vector<NativeKeystroke>>;

namespace
{

// Writes each unit as four capital hex digits, so 0x41 becomes "0041", which lets a failed
// comparison show units that have no printable form, such as half a surrogate pair.
QString hex_units(const std::u16string &units)
{
    QStringList out;
    for (const char16_t unit : units)
        out << QString::number(unit, 16).toUpper().rightJustified(4, '0');
    return out.join(' ');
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
        // The outer parentheses are needed: without them the preprocessor would take the commas
        // inside the braces as separators of macro arguments.
        QVERIFY((enter[0] == KeyRecord { 13, 0, 0 }));
        QVERIFY((enter[1] == KeyRecord { 13, 0, 2 }));
        const KeyPair unit = unicode_unit_pair(0xD83D);
        QVERIFY((unit[0] == KeyRecord { 0, 0xD83D, 4 }));
        // 6 is 4 | 2: the release keeps the Unicode flag beside the key-up flag, and repeats the
        // unit.
        QVERIFY((unit[1] == KeyRecord { 0, 0xD83D, 6 }));
    }

    void native_keystrokes_data()
    {
        QTest::addColumn<std::u32string>("text");
        // Each inner list is one group of keystrokes: "a\r\nb" gives three groups of one, while an
        // emoji gives one group of two, so its surrogate halves stay together.
        QTest::addColumn<Keystrokes>("keystrokes");
        const NativeKeystroke enter { false, RETURN_KEY };
        const auto unit = [](std::uint16_t code) { return NativeKeystroke { true, code }; };
        QTest::newRow("crlf is one enter")
            << std::u32string(U"a\r\nb") << Keystrokes { { unit('a') }, { enter }, { unit('b') } };
        QTest::newRow("lone cr is enter")
            << std::u32string(U"a\rb") << Keystrokes { { unit('a') }, { enter }, { unit('b') } };
        QTest::newRow("lf cr is two enters") << std::u32string(U"\n\r") << Keystrokes { { enter }, { enter } };
        QTest::newRow("tab is the tab key") << std::u32string(U"\t") << Keystrokes { { { false, TAB_KEY } } };
        QTest::newRow("emoji: two units, one pause")
            << std::u32string(U"😀x") << Keystrokes { { unit(0xD83D), unit(0xDE00) }, { unit('x') } };
        QTest::newRow("lone surrogate still typed")
            << std::u32string(1, char32_t(0xDC00)) << Keystrokes { { unit(0xDC00) } };
    }

    void native_keystrokes()
    {
        QFETCH(std::u32string, text);
        QFETCH(Keystrokes, keystrokes);
        // The full qualification is needed, since this slot has the same name and would hide the
        // function.
        QVERIFY(murmex::platform::native_keystrokes(text) == keystrokes);
    }

    void chord_keys_data()
    {
        QTest::addColumn<QString>("name");
        // -1 stands for a name that yields no key; the extended column is then not compared.
        QTest::addColumn<int>("vk");
        QTest::addColumn<bool>("extended");
        QTest::newRow("ctrl") << "ctrl" << 0x11 << false;
        QTest::newRow("command is the windows key") << "command" << 0x5B << true;
        QTest::newRow("case ignored") << "Shift" << 0x10 << false;
        QTest::newRow("letter is its capital") << "z" << int('Z') << false;
        QTest::newRow("digit") << "7" << int('7') << false;
        QTest::newRow("f12") << "f12" << 0x7B << false;
        QTest::newRow("arrow is extended") << "left" << 0x25 << true;
        QTest::newRow("delete is extended") << "delete" << 0x2E << true;
        QTest::newRow("enter") << "enter" << 0x0D << false;
        QTest::newRow("f13 unknown") << "f13" << -1 << false;
        QTest::newRow("f0 unknown") << "f0" << -1 << false;
        QTest::newRow("punctuation left to the layout") << "-" << -1 << false;
        QTest::newRow("unknown word") << "hyper" << -1 << false;
    }

    void chord_keys()
    {
        QFETCH(QString, name);
        QFETCH(int, vk);
        QFETCH(bool, extended);
        const auto key = chord_virtual_key(name.toStdString());
        QCOMPARE(key.has_value(), vk >= 0);
        if (key) {
            QCOMPARE(int(key->vk), vk);
            QCOMPARE(key->extended, extended);
        }
    }

    void utf8_to_utf16_data()
    {
        QTest::addColumn<QByteArray>("utf8");
        QTest::addColumn<QString>("units");
        QTest::newRow("ascii") << QByteArray("Az") << "0041 007A";
        QTest::newRow("two and three bytes") << QByteArray("\xC3\x9F\xE2\x82\xAC") << "00DF 20AC";
        QTest::newRow("four bytes") << QByteArray("\xF0\x9F\x98\x80") << "D83D DE00";
        // Each byte of a malformed sequence gets its own U+FFFD, so E2 82 gives two. A decoder
        // that replaced the whole sequence once would fail here.
        QTest::newRow("truncated sequence") << QByteArray("\xE2\x82") << "FFFD FFFD";
        // Decoded loosely, C0 AF would come out as 0x2F, a slash.
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << "FFFD FFFD";
        QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80") << "FFFD FFFD FFFD";
        // These bytes would work out to 0x110000, one past the last code point.
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << "FFFD FFFD FFFD FFFD";
    }

    void utf8_to_utf16()
    {
        QFETCH(QByteArray, utf8);
        QFETCH(QString, units);
        QCOMPARE(hex_units(murmex::platform::utf8_to_utf16(utf8.toStdString())), units);
    }

    void utf16_to_utf8_round_trip()
    {
        const std::string text = "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80";
        QCOMPARE(utf16_to_utf8(murmex::platform::utf8_to_utf16(text)), text);
        // A lone surrogate from a device name cannot be encoded and becomes U+FFFD.
        QCOMPARE(utf16_to_utf8(u"a\xD800z"), std::string("a\xEF\xBF\xBDz"));
        // A low half with nothing before it is replaced too, even as the whole string.
        QCOMPARE(utf16_to_utf8(u"\xDE00"), std::string("\xEF\xBF\xBD"));
    }

    void command_line_quoting_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("line");
        QTest::newRow("plain") << QStringList { "msiexec", "/i", "C:\\u\\a.msi" } << "msiexec /i C:\\u\\a.msi";
        QTest::newRow("blank") << QStringList { "C:\\Program Files\\x.exe", "/S" } << "\"C:\\Program Files\\x.exe\" /S";
        // Without the quotes an empty argument would vanish from the line.
        QTest::newRow("empty argument") << QStringList { "p", "" } << "p \"\"";
        QTest::newRow("quote") << QStringList { "p", "say \"hi\"" } << "p \"say \\\"hi\\\"\"";
        // The last backslash is doubled, as a single one would escape the closing quote.
        QTest::newRow("trailing backslash in quotes")
            << QStringList { "explorer", "C:\\my dir\\" } << "explorer \"C:\\my dir\\\\\"";
        // The backslash is doubled and the quote gets one of its own, so three stand before it.
        QTest::newRow("backslashes before a quote") << QStringList { "p", "a\\\"b" } << "p \"a\\\\\\\"b\"";
        QTest::newRow("backslashes elsewhere stay") << QStringList { "p", "a\\\\b c" } << "p \"a\\\\b c\"";
    }

    void command_line_quoting()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, line);
        std::vector<std::string> rest;
        // Starts at 1 because the program, args[0], is passed separately.
        for (qsizetype i = 1; i < args.size(); ++i)
            rest.push_back(args[i].toStdString());
        QCOMPARE(QString::fromStdString(windows_command_line(args[0].toStdString(), rest)), line);
    }
};

QTEST_GUILESS_MAIN(TestWindowsInput)
#include "test_windows_input.moc"
