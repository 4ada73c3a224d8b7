/*
 * Exercises the real pointer listener on an X display, with the xdotool program making the moves
 * and clicks. run() blocks on a thread of its own and calls back from there, while the test thread
 * polls the recorded events under a mutex. stop() has to come before join(), or the join would
 * wait forever.
 */
#include "platform/pointer_listener.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QRasterWindow>
#include <QTest>
#include <mutex>
#include <thread>
#include <vector>

using murmex::platform::create_pointer_listener;

namespace
{

struct Seen {
    int x, y, button;
    bool pressed;
};

// A real window under the pointer: it must still receive the press the listener observed.
class PressCounter : public QRasterWindow
{
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

// A failed check returns from this helper only; the calling test continues and then misses its
// events.
void xdotool(const QStringList &args)
{
    QProcess process;
    process.start("xdotool", args);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
}

} // namespace

class TestPointerListener : public QObject
{
    Q_OBJECT

    std::mutex _mutex;
    // Filled on the listener's thread and read on the test's, so access during a run goes through
    // _mutex.
    std::vector<Seen> _seen;

    // Returns a copy, which callers can index without holding the lock.
    std::vector<Seen> seen()
    {
        std::lock_guard lock(_mutex);
        return _seen;
    }

private slots:
    // Runs before each data row too, so the two events of the left click are not counted for the
    // right one.
    void init() { _seen.clear(); }

    void observes_presses_and_releases_without_consuming_them_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("x");
        QTest::newRow("left") << 1 << 250;
        // X numbers the buttons 1 for left and 3 for right; 2 is the middle one.
        QTest::newRow("right") << 3 << 270;
    }

    void observes_presses_and_releases_without_consuming_them()
    {
        QFETCH(int, button);
        QFETCH(int, x);
        PressCounter window;
        // Covers x 100 to 399 and y 100 to 299, so both click points, (250, 180) and (270, 180),
        // fall inside.
        window.setGeometry(100, 100, 300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        auto listener = create_pointer_listener([this](int x, int y, int b, bool pressed) {
            std::lock_guard lock(_mutex);
            _seen.push_back({ x, y, b, pressed });
        });
        QVERIFY(listener);
        std::thread thread([&] { listener->run(); });

        xdotool({ "mousemove", QString::number(x), "180" });
        xdotool({ "click", QString::number(button) });
        // One click makes two events, a press and a release.
        QTRY_COMPARE_WITH_TIMEOUT(int(seen().size()), 2, 5000);
        listener->stop();
        thread.join();

        const auto events = seen();
        QCOMPARE(events[0].button, button);
        QVERIFY(events[0].pressed);
        QVERIFY(!events[1].pressed);
        QCOMPARE(events[0].x, x);
        QCOMPARE(events[0].y, 180);
        QTRY_COMPARE_WITH_TIMEOUT(window.presses, 1, 5000);
    }

    void stop_from_another_thread_ends_run_and_is_repeatable()
    {
        auto listener = create_pointer_listener(nullptr);
        QVERIFY(listener);
        std::atomic<bool> returned { false };
        std::thread thread([&] {
            listener->run();
            returned = true;
        });
        // May reach the listener before run() does; run() must return in either order.
        std::thread stopper([&] { listener->stop(); });
        stopper.join();
        QTRY_VERIFY_WITH_TIMEOUT(returned.load(), 5000);
        thread.join();
        listener->stop();
        listener->run(); // already stopped: returns at once
    }

    void unavailable_without_an_x_display()
    {
        const QByteArray display = qgetenv("DISPLAY");
        qunsetenv("DISPLAY");
        auto listener = create_pointer_listener(nullptr);
        // Restored before the check, because a failing QVERIFY leaves the function at once.
        qputenv("DISPLAY", display);
        QVERIFY(!listener);
    }
};

// The test shows a real window, so it needs a GUI application.
QTEST_MAIN(TestPointerListener)
#include "test_pointer_listener.moc"
