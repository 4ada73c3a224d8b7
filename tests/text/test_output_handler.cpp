/*
 * Runs the delivery functions against a backend that records entries, then compares its record
 * with the exact entries expected. An entry holds either text or a chord of keys. Failing calls
 * are checked twice: by their result and by the absence of any entry.
 */
#include "text/output_handler.h"

#include "platform/recording_typing_backend.h"

#include <QTest>

using murmex::platform::RecordingTypingBackend;
using Entries = std::vector<RecordingTypingBackend::Entry>;

namespace
{

// The key list stays empty, which tells typed text apart from a chord when entries are compared.
RecordingTypingBackend::Entry typed(const std::u32string &text)
{
    return { text, {} };
}

RecordingTypingBackend::Entry chord(std::vector<std::string> keys)
{
    return { {}, std::move(keys) };
}

} // namespace

// What delivery hands to a typing backend, recorded instead of typed; no display, so there is no clipboard.
class TestOutputHandler : public QObject
{
    Q_OBJECT

private slots:
    // The first row has six UTF-16 units but five code points, and its "\r\n" is handed over
    // unchanged. Empty text succeeds even when the backend is unavailable.
    void typing_hands_over_code_points_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("result");
        QTest::addColumn<Entries>("entries");
        QTest::newRow("characters beyond the first plane stay whole")
            << QString("a😀\r\nb") << true << true << Entries { typed(U"a😀\r\nb") };
        QTest::newRow("nothing to type needs no keys") << QString() << false << true << Entries {};
        QTest::newRow("no way to type is a failure") << QString("lost") << false << false << Entries {};
    }

    void typing_hands_over_code_points()
    {
        QFETCH(QString, text);
        QFETCH(bool, available);
        QFETCH(bool, result);
        QFETCH(Entries, entries);
        RecordingTypingBackend keys;
        keys.set_available(available);
        QCOMPARE(murmex::text::type_text(keys, text, 0), result);
        QVERIFY(keys.entries() == entries);
    }

    void shortcuts_press_one_chord()
    {
        RecordingTypingBackend keys;
        QVERIFY(murmex::text::send_shortcut(keys, { "ctrl", "z" }));
        QVERIFY(!murmex::text::send_shortcut(keys, {}));
        // From here even a valid chord must fail; the final comparison shows that neither failed
        // call left an entry.
        keys.set_available(false);
        QVERIFY(!murmex::text::send_shortcut(keys, { "ctrl", "y" }));
        QVERIFY(keys.entries() == Entries { chord({ "ctrl", "z" }) });
    }

    // Given no clipboard to keep and give back, a paste presses no keys at all.
    void paste_without_clipboard_presses_nothing()
    {
        RecordingTypingBackend keys;
        QVERIFY(!murmex::text::paste_text(keys, "two\nlines"));
        QVERIFY(keys.entries().empty());
        QVERIFY(!murmex::text::copy_to_clipboard("text"));
    }
};

// The paste test relies on this main: it creates no QGuiApplication, and so no clipboard.
QTEST_GUILESS_MAIN(TestOutputHandler)
#include "test_output_handler.moc"
