// Where the widget opens: a stored place is kept while the whole window is on a screen, else brought back onto one.
#include "widget/window_placement.h"

#include <QTest>

using murmex::config::Record;

// Table-driven checks of three placement functions: reading a stored position from the config,
// moving a window back onto a screen, and converting its rectangle to device pixels. Qt Test runs
// each slot once per row of the slot with the same name plus "_data", and QFETCH finds columns by
// name and type, so the two must change together.
class TestWindowPlacement : public QObject
{
    Q_OBJECT

private slots:
    void stored_position_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QPoint>("place");
        QTest::newRow("moved") << QByteArray(R"({"window_x": 640, "window_y": 12})") << true << QPoint(640, 12);
        // 100, 100 are the defaults, so a file that spells them out counts as no stored place; the
        // empty point is never compared.
        QTest::newRow("built-in values") << QByteArray(R"({"window_x": 100, "window_y": 100})") << false << QPoint();
        QTest::newRow("one key, the other at its default")
            << QByteArray(R"({"window_x": 640})") << true << QPoint(640, 100);
        QTest::newRow("numeric text") << QByteArray(R"({"window_x": "640", "window_y": 12})") << true
                                      << QPoint(640, 12);
        // Text that is no number counts as the default 100; with y also 100, nothing is stored.
        QTest::newRow("not a number") << QByteArray(R"({"window_x": "left", "window_y": 100})") << false << QPoint();
        QTest::newRow("negative, second screen")
            << QByteArray(R"({"window_x": -1500.0, "window_y": 30})") << true << QPoint(-1500, 30);
    }
    void stored_position()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, stored);
        QFETCH(QPoint, place);
        const auto found
            = murmex::widget::_stored_position(murmex::config::settings_from(Record::parse(file.toStdString())));
        // QCOMPARE leaves the slot on a mismatch, so the dereference below is reached only when a
        // position exists.
        QCOMPARE(found.has_value(), stored);
        if (stored)
            QCOMPARE(*found, place);
    }

    void on_visible_screen_data()
    {
        QTest::addColumn<QPoint>("stored");
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<QPoint>("opens");
        const QRect primary(0, 0, 1920, 1040);
        const QRect left(-1280, 0, 1280, 1024);
        QTest::newRow("inside") << QPoint(400, 300) << QList<QRect> { primary } << QPoint(400, 300);
        QTest::newRow("on the second screen")
            << QPoint(-1000, 500) << QList<QRect> { primary, left } << QPoint(-1000, 500);
        // Only x is off the remaining screen, so it moves to 0 while y stays 500.
        QTest::newRow("second screen unplugged") << QPoint(-1000, 500) << QList<QRect> { primary } << QPoint(0, 500);
        // 1900 + 280 and 1030 + 56 pass the right and bottom edges, so the window is pushed back
        // to 1640, 984.
        QTest::newRow("past the bottom right")
            << QPoint(1900, 1030) << QList<QRect> { primary } << QPoint(1920 - 280, 1040 - 56);
        // From x = -100, 100 of the 280 columns lie on the left screen and 180 on the primary,
        // which therefore takes the whole window.
        QTest::newRow("across two screens: the larger part wins")
            << QPoint(-100, 200) << QList<QRect> { primary, left } << QPoint(0, 200);
        QTest::newRow("far away") << QPoint(9000, -9000) << QList<QRect> { primary, left } << QPoint(1920 - 280, 0);
    }
    void on_visible_screen()
    {
        QFETCH(QPoint, stored);
        QFETCH(QList<QRect>, screens);
        QFETCH(QPoint, opens);
        QCOMPARE(murmex::widget::_on_visible_screen(stored, QSize(280, 56), screens), opens);
    }

    void window_in_device_pixels_data()
    {
        QTest::addColumn<QRect>("window");
        QTest::addColumn<QRect>("screen");
        // Rows must stream 1.0, not 1: Qt Test requires the exact column type.
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QRect>("device");
        const QRect primary(0, 0, 1920, 1080);
        QTest::newRow("scale 1") << QRect(500, 400, 280, 56) << primary << 1.0 << QRect(500, 400, 280, 56);
        QTest::newRow("scale 1.5") << QRect(500, 400, 280, 56) << primary << 1.5 << QRect(750, 600, 420, 84);
        // Only the offset from the screen's origin is scaled: 1920 + (2020 - 1920) * 2 = 2120.
        QTest::newRow("scale 2 on a second screen")
            << QRect(2020, 50, 280, 56) << QRect(1920, 0, 1280, 720) << 2.0 << QRect(2120, 100, 560, 112);
    }

    // Given Qt's scaled window geometry, then the rectangle compared with pointer presses is in device pixels.
    void window_in_device_pixels()
    {
        QFETCH(QRect, window);
        QFETCH(QRect, screen);
        QFETCH(double, ratio);
        QFETCH(QRect, device);
        QCOMPARE(murmex::widget::_in_device_pixels(window, screen, ratio), device);
    }
};

// Points, sizes and rectangles are plain values, so a core application without a display is
// enough.
QTEST_GUILESS_MAIN(TestWindowPlacement)
#include "test_window_placement.moc"
