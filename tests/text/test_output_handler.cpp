/*
 * Compares the key events planned for a text, and the results and callbacks of the delivery calls,
 * with fixed expectations. Text is first seen as UTF-16 units and then as groups of keystrokes,
 * each checked by its own table. The remaining tests call the delivery functions without a GUI
 * application, so copying fails and the completion callback must run all the same.
 */
#include "text/output_handler.h"

#include <QTest>
#include <mutex>

using murmex::text::NativeKeystroke;
using Keystrokes = std::vector<std::vector<NativeKeystroke>>;
using Units = std::vector<std::uint16_t>;

namespace
{

// The flag false marks a virtual key code; unit below sets it to true for a UTF-16 unit, so equal
// numbers of the two kinds do not compare equal.
NativeKeystroke key(std::uint16_t vk)
{
    return { false, vk };
}

NativeKeystroke unit(std::uint16_t code)
{
    return { true, code };
}

} // namespace

// The parts of delivery that need no display: what the native layer would send, and the rules that hold
// without any keyboard or clipboard.
class TestOutputHandler : public QObject
{
    Q_OBJECT

private slots:
    void utf16_units_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Units>("units");
        QTest::newRow("empty") << QString() << Units {};
        QTest::newRow("ascii and latin") << QString("aé") << Units { 0x61, 0xE9 };
        // U+1F600 less 0x10000 is 0xF600; its upper ten bits give 0xD83D and its lower ten 0xDE00.
        QTest::newRow("emoji is a surrogate pair") << QString("😀") << Units { 0xD83D, 0xDE00 };
        QTest::newRow("cjk") << QString("中") << Units { 0x4E2D };
    }

    void utf16_units()
    {
        QFETCH(QString, text);
        QFETCH(Units, units);
        QVERIFY(murmex::text::_iter_utf16_units(text) == units);
    }

    // Each inner list is one group with a single pause after it. A surrogate pair must share a
    // group, since half a character means nothing to the receiver.
    void native_keystrokes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Keystrokes>("keystrokes");
        const auto enter = key(murmex::text::VK_RETURN);
        QTest::newRow("crlf is one enter")
            << QString("a\r\nb") << Keystrokes { { unit('a') }, { enter }, { unit('b') } };
        QTest::newRow("lone cr is enter") << QString("a\rb") << Keystrokes { { unit('a') }, { enter }, { unit('b') } };
        // Only CR followed by LF forms a pair; in the opposite order each one is an Enter.
        QTest::newRow("lf cr is two enters") << QString("\n\r") << Keystrokes { { enter }, { enter } };
        QTest::newRow("tab is the tab key") << QString("\t") << Keystrokes { { key(murmex::text::VK_TAB) } };
        QTest::newRow("emoji: two units, one pause")
            << QString("😀x") << Keystrokes { { unit(0xD83D), unit(0xDE00) }, { unit('x') } };
        // A surrogate without its partner is passed on unchanged rather than dropped.
        QTest::newRow("lone surrogate still typed") << QString(QChar(0xDC00)) << Keystrokes { { unit(0xDC00) } };
    }

    void native_keystrokes()
    {
        QFETCH(QString, text);
        QFETCH(Keystrokes, keystrokes);
        QVERIFY(murmex::text::_native_keystrokes(text) == keystrokes);
    }

    void trivial_requests()
    {
        // Typing nothing counts as success, while a shortcut with an empty key list is reported as
        // not sent.
        QVERIFY(murmex::text::type_text(QString()));
        QVERIFY(!murmex::text::send_shortcut());
        QVERIFY(!murmex::text::send_shortcut(std::vector<std::string> {}));
        // No GUI application here, so there is no clipboard.
        QVERIFY(!murmex::text::copy_to_clipboard("text"));
    }

    // Given a failed copy, when delivering to the clipboard, then on_done still runs before deliver returns.
    void deliver_to_clipboard_always_finishes()
    {
        bool done = false;
        murmex::text::deliver("text", murmex::text::OUTPUT_MODE_CLIPBOARD, 3, {}, [&] { done = true; });
        // Checked without waiting: no event loop runs here, so a callback that was merely queued
        // would fail.
        QVERIFY(done);
    }

    // Given a one-second delay, the countdown calls 1 then 0, then on_done, all on the started thread.
    void auto_type_counts_down()
    {
        // The callbacks run on the started thread while the test reads the results on its own.
        std::mutex mutex;
        std::vector<int> counts;
        bool done = false;
        // The text is empty, so the countdown runs without typing anything.
        const auto thread = murmex::text::auto_type(
            QString(), 1,
            [&](int left) {
                std::lock_guard lock(mutex);
                counts.push_back(left);
            },
            [&] {
                std::lock_guard lock(mutex);
                done = true;
            });
        QVERIFY(thread.wait(30));
        QVERIFY(thread.finished());
        std::lock_guard lock(mutex);
        QVERIFY(counts == std::vector<int>({ 1, 0 }));
        QVERIFY(done);
    }
};

// Provides an application object without a GUI, which the clipboard expectations above depend on.
QTEST_GUILESS_MAIN(TestOutputHandler)
#include "test_output_handler.moc"
