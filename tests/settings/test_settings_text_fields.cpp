// The settings window's text forms: shortcut keys as the settings spell them, and the list fields one entry a line.
#include "core/settings.h"
#include "settings/settings_window.h"

#include <QTest>

using murmex::config::Record;
using murmex::settings::SettingsWindow;
namespace config = murmex::config;

// Lets a Record travel in a QVariant, which is how Qt Test keeps the values of a data column until
// QFETCH takes them out.
Q_DECLARE_METATYPE(Record)

class TestSettingsTextFields : public QObject
{
    Q_OBJECT

private slots:
    // Keys and modifiers go in as plain integers, the form _hotkey_text_of takes. The refused rows
    // set the rule: a letter needs more than Shift, a function key may stand alone, and a modifier
    // is no key by itself.
    void shortcut_text_of_keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::newRow("default") << int(Qt::Key_Space) << int(Qt::ControlModifier | Qt::ShiftModifier)
                                 << "ctrl+shift+space";
        // The names come out in a fixed order, ctrl, alt, shift, super, and the key last.
        QTest::newRow("every modifier, letter")
            << int(Qt::Key_D) << int(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier)
            << "ctrl+alt+shift+super+d";
        QTest::newRow("function key alone") << int(Qt::Key_F9) << 0 << "f9";
        QTest::newRow("keypad flag ignored") << int(Qt::Key_PageDown) << int(Qt::KeypadModifier) << "pagedown";
        QTest::newRow("plain letter refused") << int(Qt::Key_D) << 0 << "";
        QTest::newRow("shifted letter refused") << int(Qt::Key_D) << int(Qt::ShiftModifier) << "";
        QTest::newRow("modifier alone refused") << int(Qt::Key_Control) << int(Qt::ControlModifier) << "";
        QTest::newRow("unusable key refused") << int(Qt::Key_Escape) << int(Qt::ControlModifier) << "";
    }

    void shortcut_text_of_keys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QCOMPARE(SettingsWindow::_hotkey_text_of(key, modifiers), text);
    }

    void text_conversions_data()
    {
        // The operation names the converter to run. For "list" and "dict" the stored record is the
        // input and the text the result; for the two parse operations it is the other way round.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<Record>("stored");
        QTest::addColumn<QString>("text");
        const auto row = [](const char *name, const char *op, const Record &stored, const char *text) {
            QTest::newRow(name) << QString(op) << stored << QString::fromUtf8(text);
        };
        row("list trimmed, blanks dropped", "list", Record { " Voxtral ", "", "  ", "Kubernetes" },
            "Voxtral\nKubernetes");
        row("list of nothing", "list", Record::array(), "");
        row("pairs in stored order", "dict", Record { { "brb", " be right back " }, { "afaik", "as far as I know" } },
            "brb => be right back\nafaik => as far as I know");
        row("pairs with an empty side dropped", "dict", Record { { " ", "x" }, { "k", " " }, { "ok", "fine" } },
            "ok => fine");
        row("lines trimmed, blanks dropped", "parse list", Record { "alpha", "beta gamma", "δ" },
            "  alpha \n\n beta gamma\n\t\nδ  ");
        row("arrow", "parse pairs", Record { { "brb", "be right back" } }, "brb => be right back");
        // Without an arrow the line is cut at its first colon, so "time: 12:30 sharp" gives "time"
        // and keeps "12:30 sharp" whole.
        row("colon only", "parse pairs", Record { { "time", "12:30 sharp" } }, "time: 12:30 sharp");
        row("arrow wins over colon", "parse pairs", Record { { "url", "see: https://x" } }, "url => see: https://x");
        // Only the first arrow separates: "a => b => c" gives "a" and "b => c".
        row("two arrows", "parse pairs", Record { { "a", "b => c" } }, "a => b => c");
        row("empty sides and no separator dropped", "parse pairs", Record::object(),
            " => x\ny =>\n: z\nplain words\n\n");
        // The third line overwrites the 1 of "a" with 3 but leaves "a" ahead of "b", so the order
        // of entries stays stable.
        row("repeated key keeps place, takes later value", "parse pairs", Record { { "a", "3" }, { "b", "2" } },
            "a => 1\nb => 2\na => 3");
    }

    void text_conversions()
    {
        QFETCH(QString, operation);
        QFETCH(Record, stored);
        QFETCH(QString, text);
        // Going through settings_from gives the converters the types they meet in the window. Both
        // settings are built for each row, but only the one its operation needs is compared.
        const config::Settings list = config::settings_from(Record { { "personal_dictionary", stored } });
        const config::Settings pairs = config::settings_from(Record { { "text_replacements", stored } });
        if (operation == "list")
            QCOMPARE(SettingsWindow::_list_to_multiline(list.personal_dictionary), text);
        else if (operation == "dict")
            QCOMPARE(SettingsWindow::_dict_to_multiline(pairs.text_replacements), text);
        else if (operation == "parse list")
            QCOMPARE(SettingsWindow::_parse_multiline_list(text), list.personal_dictionary);
        else
            QVERIFY(SettingsWindow::_parse_replacements(text) == pairs.text_replacements);
    }
};

QTEST_GUILESS_MAIN(TestSettingsTextFields)
#include "test_settings_text_fields.moc"
