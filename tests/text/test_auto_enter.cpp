// When Enter follows a delivered dictation.
#include "text/auto_enter.h"

#include <QTest>

using murmex::text::DeliveryOutcome;
using murmex::text::press_enter_after;

// Enter is expected only when all four flags are true and the text holds more than whitespace and
// does not end in a line break.
class TestAutoEnter : public QObject
{
    Q_OBJECT

private slots:
    // The four rows after the first each turn one flag off, so a failing row names the condition
    // that was ignored. The last three keep the flags on and vary only the text.
    void enter_only_after_the_whole_text_data()
    {
        QTest::addColumn<bool>("auto_enter");
        QTest::addColumn<bool>("into_window");
        QTest::addColumn<bool>("whole_text");
        QTest::addColumn<bool>("same_window");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enter");
        QTest::newRow("all delivered") << true << true << true << true << "See you at ten." << true;
        QTest::newRow("setting off") << false << true << true << true << "See you at ten." << false;
        QTest::newRow("clipboard only") << true << false << true << true << "See you at ten." << false;
        QTest::newRow("cut off midway") << true << true << false << true << "See you" << false;
        QTest::newRow("focus moved away") << true << true << true << false << "See you at ten." << false;
        QTest::newRow("nothing dictated") << true << true << true << true << " \t" << false;
        QTest::newRow("ends with a line break") << true << true << true << true << "See you.\n" << false;
        QTest::newRow("line break inside") << true << true << true << true << "Hi\nSee you." << true;
    }

    // Runs once per row. The three outcome flags are passed by position and share a type, so
    // swapping two would still compile.
    void enter_only_after_the_whole_text()
    {
        QFETCH(bool, auto_enter);
        QFETCH(bool, into_window);
        QFETCH(bool, whole_text);
        QFETCH(bool, same_window);
        QFETCH(QString, text);
        QFETCH(bool, enter);
        QCOMPARE(press_enter_after(auto_enter, DeliveryOutcome { into_window, whole_text, same_window, text }), enter);
    }
};

// Starts a QCoreApplication only, so this runs without a display.
QTEST_GUILESS_MAIN(TestAutoEnter)
#include "test_auto_enter.moc"
