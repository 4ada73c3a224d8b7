// The global shortcut of a Wayland session through the desktop portal: the real xdg-desktop-portal on a private
// session bus, with a stand-in for the desktop's backend that approves or refuses like a user at its dialog.
#include "platform/global_shortcut.h"
#include "wayland/portal_shortcut_desk.h"

#include <QTest>
#include <mutex>
#include <thread>
#include <vector>

using namespace murmex::platform;
using murmex::wayland_test::PortalShortcutDesk;

namespace
{

constexpr int WAIT_MS = 15000;

// A registered shortcut running on its own thread, as the widget runs it, recording what it reports.
class Recording
{
public:
    explicit Recording(std::unique_ptr<GlobalShortcut> shortcut)
        : _shortcut(std::move(shortcut))
    {
        _shortcut->set_notice_callback([this](const std::string &text) {
            std::lock_guard lock(_mutex);
            _notices.push_back(text);
        });
        _thread = std::thread([this] { _shortcut->run(); });
    }
    ~Recording()
    {
        _shortcut->stop();
        _thread.join();
    }
    void pressed(bool down)
    {
        std::lock_guard lock(_mutex);
        _events.push_back(down);
    }
    std::vector<bool> events()
    {
        std::lock_guard lock(_mutex);
        return _events;
    }
    std::vector<std::string> notices()
    {
        std::lock_guard lock(_mutex);
        return _notices;
    }

private:
    std::unique_ptr<GlobalShortcut> _shortcut;
    std::thread _thread;
    std::mutex _mutex;
    std::vector<bool> _events;
    std::vector<std::string> _notices;
};

std::unique_ptr<Recording> register_recording(const QString &text, std::shared_ptr<Recording *> &target)
{
    // The callback may fire before the recording exists only if the desktop reports a press at once; it does not.
    auto shortcut = register_global_shortcut(*parse_key_combination(text.toStdString()), [target](bool down) {
        if (*target)
            (*target)->pressed(down);
    });
    auto recording = std::make_unique<Recording>(std::move(shortcut));
    *target = recording.get();
    return recording;
}

} // namespace

class TestPortalShortcut : public QObject
{
    Q_OBJECT

    std::unique_ptr<PortalShortcutDesk> _desk;

private slots:
    void initTestCase()
    {
        // A Wayland session in name only: the shortcut layer asks the portal, as on any Wayland desktop.
        qputenv("WAYLAND_DISPLAY", "murmex-test-no-compositor");
        _desk = std::make_unique<PortalShortcutDesk>();
    }

    void cleanup() { _desk->stop_desktop(); }

    void cleanupTestCase() { _desk.reset(); }

    void approved_shortcut_reports_press_and_release_data()
    {
        QTest::addColumn<QString>("combination");
        QTest::addColumn<QString>("trigger");
        QTest::newRow("default") << "ctrl+shift+space"
                                 << "CTRL+SHIFT+space";
        QTest::newRow("logo and a function key") << "super+alt+f9"
                                                 << "ALT+LOGO+F9";
    }

    void approved_shortcut_reports_press_and_release()
    {
        QFETCH(QString, combination);
        QFETCH(QString, trigger);
        PortalShortcutDesk &desk = *_desk;
        desk.start_backend("approve");
        desk.start_frontend(true);
        auto target = std::make_shared<Recording *>(nullptr);
        auto recording = register_recording(combination, target);
        QTRY_COMPARE_WITH_TIMEOUT(desk.ask_backend("Bound").toStringList(), QStringList { "dictate=" + trigger },
                                  WAIT_MS);
        desk.ask_backend("Press");
        QTRY_COMPARE_WITH_TIMEOUT(recording->events(), std::vector<bool> { true }, WAIT_MS);
        // A key held down repeats; the press counts once.
        desk.ask_backend("Press");
        desk.ask_backend("Release");
        QTRY_COMPARE_WITH_TIMEOUT(recording->events(), (std::vector<bool> { true, false }), WAIT_MS);
        QVERIFY(recording->notices().empty());
        QCOMPARE(desk.ask_backend("OpenSessions").toInt(), 1);
        // Letting the shortcut go closes its session at the desktop.
        recording.reset();
        QTRY_COMPARE_WITH_TIMEOUT(desk.ask_backend("OpenSessions").toInt(), 0, WAIT_MS);
    }

    void refused_shortcut_gives_notice()
    {
        PortalShortcutDesk &desk = *_desk;
        desk.start_backend("refuse");
        desk.start_frontend(true);
        auto target = std::make_shared<Recording *>(nullptr);
        auto recording = register_recording("ctrl+shift+space", target);
        QTRY_COMPARE_WITH_TIMEOUT(
            recording->notices(),
            std::vector<std::string> {
                "Shortcut Ctrl+Shift+Space was not allowed by the desktop: start Murmex with the mouse." },
            WAIT_MS);
        QVERIFY(desk.ask_backend("Bound").toStringList().isEmpty());
    }

    void session_without_portal_shortcuts_gives_notice_data()
    {
        QTest::addColumn<QString>("session");
        // Nothing to reach: the layer must not launch a bus of its own.
        QTest::newRow("no session bus") << "no bus";
        QTest::newRow("no portal on the bus") << "bus";
        // GNOME's and wlroots' backends offer no global shortcuts, so the front end does not either.
        QTest::newRow("portal without a shortcuts backend") << "portal";
    }

    void session_without_portal_shortcuts_gives_notice()
    {
        QFETCH(QString, session);
        const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        const QByteArray runtime_dir = qgetenv("XDG_RUNTIME_DIR");
        if (session == "no bus") {
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
            qunsetenv("XDG_RUNTIME_DIR");
        }
        if (session == "portal")
            _desk->start_frontend(false);
        QString text;
        try {
            register_global_shortcut(*parse_key_combination("ctrl+shift+space"), {});
        } catch (const ShortcutError &error) {
            text = QString::fromUtf8(error.what());
        }
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        if (!runtime_dir.isNull())
            qputenv("XDG_RUNTIME_DIR", runtime_dir);
        QCOMPARE(text,
                 "Shortcut Ctrl+Shift+Space is not available in this Wayland session: start Murmex with the mouse. "
                 "For a key, bind \"murmex --toggle\" in the desktop's keyboard settings (see the README).");
    }
};

QTEST_GUILESS_MAIN(TestPortalShortcut)
#include "test_portal_shortcut.moc"
