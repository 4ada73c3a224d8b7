/*
 * Checks how the desktop session is worked out from WAYLAND_DISPLAY and DISPLAY. Each data row
 * sets both variables, runs the detection, and compares whether Wayland is without X, the Qt
 * platform to ask for and the typing method. The variables belong to the whole process, so DISPLAY
 * is put back and WAYLAND_DISPLAY removed after every row.
 */
#include "platform/display_session.h"

#include <QTest>

using namespace murmex::platform;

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

    void session_kind_data()
    {
        QTest::addColumn<QByteArray>("wayland");
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<bool>("without_x");
        QTest::addColumn<QString>("qt_platform");
        // The enum travels as int, a type QTest can already store and print.
        QTest::addColumn<int>("typing");
        // "live" stands for the test desktop's own X server; "wayland-0" names no compositor, so it offers no
        // virtual keyboard.
        const int x11 = int(TypingMethod::X11Keys);
        const int xwayland_only = int(TypingMethod::XWaylandOnly);
        QTest::newRow("wayland, no DISPLAY") << QByteArray("wayland-0") << QByteArray() << true << "" << xwayland_only;
        // A DISPLAY that is set proves nothing by itself: no server is expected at :4242, so this
        // row must come out like the one without DISPLAY.
        QTest::newRow("wayland, DISPLAY without a server")
            << QByteArray("wayland-0") << QByteArray(":4242") << true << "" << xwayland_only;
        QTest::newRow("wayland with XWayland")
            << QByteArray("wayland-0") << QByteArray("live") << false << "xcb" << xwayland_only;
        QTest::newRow("plain X11") << QByteArray() << QByteArray("live") << false << "" << x11;
        QTest::newRow("no session at all") << QByteArray() << QByteArray() << false << "" << x11;
    }

    void session_kind()
    {
        QFETCH(QByteArray, wayland);
        QFETCH(QByteArray, display);
        QFETCH(bool, without_x);
        QFETCH(QString, qt_platform);
        QFETCH(int, typing);
        if (display == "live" && _display.isEmpty())
            QSKIP("needs the test desktop's X server");
        qputenv("WAYLAND_DISPLAY", wayland);
        qputenv("DISPLAY", display == "live" ? _display : display);
        const DesktopSession session = _detect_desktop_session();
        // This is also false without Wayland, which is why the row with no session expects false.
        QCOMPARE(session.wayland && !session.x_display, without_x);
        QCOMPARE(QString::fromStdString(qt_platform_for_session(session)), qt_platform);
        QCOMPARE(int(session.typing), typing);
    }
};

QTEST_GUILESS_MAIN(TestDisplaySession)
#include "test_display_session.moc"
