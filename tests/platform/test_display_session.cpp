#include "platform/display_session.h"

#include <QTest>

using murmex::platform::_detect_wayland_without_x;

class TestDisplaySession : public QObject
{
    Q_OBJECT

    QByteArray _display = qgetenv("DISPLAY");

private slots:
    void cleanup()
    {
        qputenv("DISPLAY", _display);
        qunsetenv("WAYLAND_DISPLAY");
    }

    void wayland_without_x_data()
    {
        QTest::addColumn<QByteArray>("wayland");
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<bool>("expected");
        // "live" stands for the test desktop's own X server.
        QTest::newRow("wayland, no DISPLAY") << QByteArray("wayland-0") << QByteArray() << true;
        QTest::newRow("wayland, DISPLAY without a server") << QByteArray("wayland-0") << QByteArray(":4242") << true;
        QTest::newRow("wayland with XWayland") << QByteArray("wayland-0") << QByteArray("live") << false;
        QTest::newRow("plain X11") << QByteArray() << QByteArray("live") << false;
        QTest::newRow("no session at all") << QByteArray() << QByteArray() << false;
    }

    void wayland_without_x()
    {
        QFETCH(QByteArray, wayland);
        QFETCH(QByteArray, display);
        QFETCH(bool, expected);
        if (display == "live" && _display.isEmpty())
            QSKIP("needs the test desktop's X server");
        qputenv("WAYLAND_DISPLAY", wayland);
        qputenv("DISPLAY", display == "live" ? _display : display);
        QCOMPARE(_detect_wayland_without_x(), expected);
    }
};

QTEST_GUILESS_MAIN(TestDisplaySession)
#include "test_display_session.moc"
