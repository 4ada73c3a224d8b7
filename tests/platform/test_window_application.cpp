// Which application owns a window, asked of the test desktop's X server about windows of known class: ones made
// here and a real xterm, inside the frames the window manager puts round them.
#include "platform/window_application.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>

using murmex::platform::window_application_names;
using Names = std::vector<std::string>;

Q_DECLARE_METATYPE(Names)

class TestWindowApplication : public QObject
{
    Q_OBJECT

    Display *_display = nullptr;
    Window _client = None;
    Window _inner = None;
    Window _nameless = None;

    Window top_window(const char *instance, const char *class_name)
    {
        const Window window
            = XCreateSimpleWindow(_display, DefaultRootWindow(_display), 10, 10, 200, 100, 0, 0, 0xffffff);
        if (instance) {
            XClassHint hint { const_cast<char *>(instance), const_cast<char *>(class_name) };
            XSetClassHint(_display, window, &hint);
        }
        XMapWindow(_display, window);
        return window;
    }

    Window parent_of(Window window)
    {
        Window root = None, parent = None, *children = nullptr;
        unsigned int count = 0;
        XQueryTree(_display, window, &root, &parent, &children, &count);
        if (children)
            XFree(children);
        return parent;
    }

    // Waits until the window manager has put a frame round the window; the frame, or None without a manager.
    Window frame_of(Window window)
    {
        Window parent = None;
        for (int i = 0; i < 100; ++i) {
            XSync(_display, False);
            parent = parent_of(window);
            if (parent != DefaultRootWindow(_display))
                return parent;
            QTest::qWait(20);
        }
        return None;
    }

private slots:
    void initTestCase()
    {
        _display = XOpenDisplay(nullptr);
        QVERIFY2(_display, "needs the test desktop's X server");
        _client = top_window("murmex-probe", "MurmexProbe");
        _inner = XCreateSimpleWindow(_display, _client, 0, 0, 50, 50, 0, 0, 0);
        XMapWindow(_display, _inner);
        _nameless = top_window(nullptr, nullptr);
        XSync(_display, False);
    }

    void cleanupTestCase()
    {
        if (_display)
            XCloseDisplay(_display);
    }

    void names_of_windows_made_here_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<Names>("names");
        const Names probe { "murmex-probe", "MurmexProbe" };
        QTest::newRow("the client") << 0 << probe;
        QTest::newRow("a window inside it") << 1 << probe;
        QTest::newRow("its frame") << 2 << probe;
        QTest::newRow("a window without class") << 3 << Names {};
        QTest::newRow("no window") << 4 << Names {};
        QTest::newRow("a window that does not exist") << 5 << Names {};
    }

    void names_of_windows_made_here()
    {
        QFETCH(int, which);
        QFETCH(Names, names);
        Window window = None;
        switch (which) {
        case 0:
            window = _client;
            break;
        case 1:
            window = _inner;
            break;
        case 2:
            window = frame_of(_client);
            if (window == None)
                QSKIP("no window manager frames windows on this display");
            break;
        case 3:
            window = _nameless;
            break;
        case 5:
            window = _nameless + 0x1000;
            break;
        }
        QCOMPARE(window_application_names(window), names);
    }

    void running_applications_include_a_managed_window()
    {
        // Given a window of known class that the window manager manages, the running applications name it once.
        if (frame_of(_client) == None)
            QSKIP("no window manager lists windows on this display");
        const auto probes = [] {
            const Names running = murmex::platform::running_application_names();
            return std::count(running.begin(), running.end(), std::string("murmex-probe"));
        };
        QTRY_COMPARE(probes(), 1);
    }

    void names_of_a_real_xterm()
    {
        // Given an xterm, which tells its own inner window in WINDOWID,
        QTemporaryDir dir;
        const QString file = dir.filePath("windowid");
        QProcess xterm;
        xterm.start(
            "xterm",
            { "-e", "sh", "-c", QStringLiteral("echo $WINDOWID > %1.part && mv %1.part %1 && sleep 60").arg(file) });
        QVERIFY(xterm.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file), 15000);
        QFile id_file(file);
        QVERIFY(id_file.open(QIODevice::ReadOnly));
        bool ok = false;
        const Window inner = id_file.readAll().trimmed().toULong(&ok);
        QVERIFY(ok && inner != None);
        // then that window, and the frame the window manager put round the xterm, name the xterm.
        const Names expected { "xterm", "XTerm" };
        QCOMPARE(window_application_names(inner), expected);
        Window top = inner;
        while (parent_of(top) != DefaultRootWindow(_display) && parent_of(top) != None)
            top = parent_of(top);
        QCOMPARE(window_application_names(top), expected);
        xterm.kill();
        xterm.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(TestWindowApplication)
#include "test_window_application.moc"
