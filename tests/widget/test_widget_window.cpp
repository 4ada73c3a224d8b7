#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRasterWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace
{

// Blocks for up to 10 s. A tool that cannot start or takes too long gives an empty string, the
// same as one that prints nothing, and the exit code is not looked at. Trimming drops the final
// newline so callers can compare the result directly.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000))
        return {};
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

struct Geometry {
    // -1 stays wherever nothing was reported, so a failed query reads as "-1x-1" and never equals
    // an expected size; a polling comparison then just tries again.
    int x = -1, y = -1, width = -1, height = -1;
};

Geometry geometry_of(const QString &window)
{
    Geometry g;
    const QString shell = run("xdotool", { "getwindowgeometry", "--shell", window });
    for (const QString &line : shell.split('\n')) {
        // A line such as "X=400" splits into a key and a number. Empty output is one line with one
        // part and is skipped, and keys not listed below are ignored.
        const QStringList pair = line.split('=');
        if (pair.size() != 2)
            continue;
        const int value = pair[1].toInt();
        if (pair[0] == "X")
            g.x = value;
        else if (pair[0] == "Y")
            g.y = value;
        else if (pair[0] == "WIDTH")
            g.width = value;
        else if (pair[0] == "HEIGHT")
            g.height = value;
    }
    return g;
}

QString size_of(const QString &window)
{
    const Geometry g = geometry_of(window);
    return QStringLiteral("%1x%2").arg(g.width).arg(g.height);
}

void pointer_to(const Geometry &window, int dx, int dy)
{
    // --sync returns only after the pointer has moved, so a click sent next lands at the new
    // place.
    run("xdotool", { "mousemove", "--sync", QString::number(window.x + dx), QString::number(window.y + dy) });
}

void click_at(const Geometry &window, int dx, int dy)
{
    pointer_to(window, dx, dy);
    run("xdotool", { "click", "1" });
}

QString focused_window()
{
    // xdotool prints the id in decimal, the form QString::number() gives for winId(), so the two
    // compare as text.
    return run("xdotool", { "getwindowfocus" });
}

// A plain window of the test that plays the window the user dictates into.
class TargetWindow : public QRasterWindow
{
protected:
    // Nothing to draw: the window is only there to hold the focus.
    void paintEvent(QPaintEvent *) override { }
};

} // namespace

// The real murmex binary on Xvfb with openbox: window form, stacking, focus, minimise and close.
class TestWidgetWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir _home;
    QProcess _widget;
    QString _window;

    void start_widget(QProcess &process, const QByteArray &config)
    {
        QFile file(QDir(_home.path()).filePath("config.json"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(config);
        file.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", _home.path());
        env.insert("MURMEX_CONFIG_DIR", _home.path());
        // With a key, Start asks for a target; without one it would open the settings window, which takes the focus.
        env.insert("MISTRAL_API_KEY", "window-test-key");
        env.remove("QT_QPA_PLATFORM");
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(qEnvironmentVariable("MURMEX_BINARY"), {});
        QVERIFY(process.waitForStarted());
    }

    // The widget's mapped window, once it shows; empty when none shows within 15 s.
    QString window_of(const QProcess &process)
    {
        const QString pid = QString::number(process.processId());
        // Waiting with qWait() rather than sleeping keeps this process's events running, which the
        // test's own target window needs.
        for (QDeadlineTimer deadline(15000); !deadline.hasExpired(); QTest::qWait(100)) {
            // --all demands that the process id and the name both match; without it either one
            // would be enough. --onlyvisible leaves out windows that are not mapped yet.
            const QString found
                = run("xdotool", { "search", "--all", "--onlyvisible", "--pid", pid, "--name", "^Murmex$" });
            if (!found.isEmpty())
                return found.split('\n').first();
        }
        return {};
    }

    // Asks the process to end, gives it 5 s, then kills it. The last wait collects a killed
    // process, so the object can be started again; after a normal end it returns at once.
    void stop(QProcess &process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(5000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_home.isValid());
        QVERIFY(!qEnvironmentVariableIsEmpty("DISPLAY"));
        QVERIFY(QFile::exists(qEnvironmentVariable("MURMEX_BINARY")));
    }

    // Runs after each test and each data row, also after a failed one, so no widget is left over
    // for the next start.
    void cleanup() { stop(_widget); }

    void window_maps_as_unfocusable_pill_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<bool>("above");
        QTest::newRow("always on top") << QByteArray(R"({"always_on_top": true})") << true;
        QTest::newRow("ordinary stacking") << QByteArray(R"({"always_on_top": false})") << false;
    }

    void window_maps_as_unfocusable_pill()
    {
        QFETCH(QByteArray, config);
        QFETCH(bool, above);
        start_widget(_widget, config);
        const QString window = window_of(_widget);
        QVERIFY(!window.isEmpty());
        QTRY_COMPARE(size_of(window), QString("280x56"));
        // The window manager sets this state on its own schedule, hence the retry.
        QTRY_COMPARE(run("xprop", { "-id", window, "_NET_WM_STATE" }).contains("_NET_WM_STATE_ABOVE"), above);
        QVERIFY(run("xprop", { "-id", window, "WM_HINTS" }).contains("accepts input or input focus: False"));
        QCOMPARE(run("xprop", { "-id", window, "WM_NAME" }), QString("WM_NAME(STRING) = \"Murmex\""));
        // The icon follows the first frame; task switchers show it.
        QTRY_VERIFY(run("xprop", { "-id", window, "-len", "8", "_NET_WM_ICON" }).startsWith("_NET_WM_ICON(CARDINAL)"));
    }

    void clicks_leave_focus_in_target_and_minimise_cycles()
    {
        // Given a target window holding the keyboard focus and a widget that minimises after 5 s.
        TargetWindow target;
        target.setGeometry(400, 300, 300, 200);
        target.show();
        target.requestActivate();
        const QString target_id = QString::number(target.winId());
        QTRY_COMPARE(focused_window(), target_id);
        start_widget(_widget, R"({"auto_minimize": true, "minimize_timeout": 5})");
        const QString window = window_of(_widget);
        QVERIFY(!window.isEmpty());
        QTRY_COMPARE(size_of(window), QString("280x56"));

        // With the pointer off it, the idle timer shrinks the widget in place.
        const Geometry full = geometry_of(window);
        pointer_to(full, 28, 200);
        QTRY_COMPARE_WITH_TIMEOUT(size_of(window), QString("56x56"), 15000);
        QCOMPARE(geometry_of(window).x, full.x);

        // When the pointer comes onto the minimised button the widget expands, and clicks leave the focus in the
        // target.
        pointer_to(full, 28, 28);
        QTRY_COMPARE(size_of(window), QString("280x56"));
        run("xdotool", { "click", "1" });
        click_at(full, 40, 16);
        click_at(full, 280 - 10 - 28 - 4 - 28 - 4 - 18, 28);
        QTRY_COMPARE(size_of(window), QString("280x56"));
        QCOMPARE(focused_window(), target_id);

        // With the pointer elsewhere it shrinks again; moving the pointer onto it brings the full form back.
        pointer_to(full, 0, 200);
        QTRY_COMPARE_WITH_TIMEOUT(size_of(window), QString("56x56"), 15000);
        pointer_to(full, 20, 20);
        QTRY_COMPARE(size_of(window), QString("280x56"));
        QCOMPARE(focused_window(), target_id);
    }

    void pointer_on_widget_keeps_it_full()
    {
        // Given a widget that minimises after 5 s, the shortest timeout, with the pointer resting on it.
        start_widget(_widget, R"({"auto_minimize": true, "minimize_timeout": 5})");
        const QString window = window_of(_widget);
        QVERIFY(!window.isEmpty());
        QTRY_COMPARE(size_of(window), QString("280x56"));
        const Geometry full = geometry_of(window);
        pointer_to(full, 150, 28);

        // It stays full size past the timeout, so a click still lands on it.
        QTest::qWait(8000);
        QCOMPARE(size_of(window), QString("280x56"));

        // Once the pointer has left, the timeout shrinks it.
        pointer_to(full, 150, 200);
        QTRY_COMPARE_WITH_TIMEOUT(size_of(window), QString("56x56"), 15000);
    }

    void close_button_ends_process_and_frees_lock()
    {
        // The second round starts in the same home, so anything the first run left behind that
        // blocks a new start shows up as a missing window.
        for (int round = 0; round < 2; ++round) {
            start_widget(_widget, R"({"auto_minimize": false})");
            const QString window = window_of(_widget);
            QVERIFY(!window.isEmpty());
            QTRY_COMPARE(size_of(window), QString("280x56"));
            // 280 - 10 - 14 = 256 is the middle of a 28 px button that ends 10 px from the right
            // edge; 28 is half the height.
            click_at(geometry_of(window), 280 - 10 - 14, 28);
            QVERIFY(_widget.waitForFinished(10000));
            // A crash also finishes the process, so the kind of exit is checked apart from its
            // code.
            QCOMPARE(_widget.exitStatus(), QProcess::NormalExit);
            QCOMPARE(_widget.exitCode(), 0);
        }
    }
};

// A GUI application is needed here because the target is a real window of this process.
QTEST_MAIN(TestWidgetWindow)
#include "test_widget_window.moc"
