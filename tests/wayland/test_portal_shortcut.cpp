// The global shortcut of a Wayland session through the desktop portal: the real xdg-desktop-portal on a private
// session bus, with a stand-in for the desktop's backend that approves or refuses like a user at its dialog.
#include "platform/global_shortcut.h"
#include "platform/wayland/portal_global_shortcut.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <mutex>
#include <thread>
#include <vector>

using namespace murmex::platform;

namespace
{

const QString BACKEND_NAME = QStringLiteral("org.freedesktop.impl.portal.desktop.murmextest");
const QString DESKTOP = QStringLiteral("murmextest");
constexpr int WAIT_MS = 15000;

void stop_process(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// A private session bus with, on request, the portal front end and the stand-in backend; all stop with it.
class PortalDesk
{
public:
    PortalDesk()
    {
        QFile config(_dir.filePath("bus.conf"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        // No service folders: nothing is started on demand, so nothing outlives the test.
        config.write(
            QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                .arg(_dir.path())
                .toUtf8());
        config.close();
        _bus.start("dbus-daemon", { "--nofork", "--print-address", "--config-file=" + config.fileName() });
        QVERIFY2(_bus.waitForStarted(5000), "dbus-daemon is missing");
        QTRY_VERIFY_WITH_TIMEOUT(_bus.canReadLine(), WAIT_MS);
        address = QString::fromUtf8(_bus.readLine()).trimmed();
        // The code under test reaches the session bus as any program does.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        _control = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, _connection_name()));
        QVERIFY(_control->isConnected());
    }

    ~PortalDesk()
    {
        stop_desktop();
        const QString name = _control ? _control->name() : QString();
        _control.reset();
        if (!name.isEmpty())
            QDBusConnection::disconnectFromBus(name);
        stop_process(_bus);
    }

    void start_backend(const QString &answer)
    {
        _backend.setProcessChannelMode(QProcess::ForwardedChannels);
        _backend.start(qEnvironmentVariable("MURMEX_PORTAL_SHORTCUT_BACKEND"), { answer, BACKEND_NAME });
        QTRY_VERIFY_WITH_TIMEOUT(_control->interface()->isServiceRegistered(BACKEND_NAME), WAIT_MS);
    }

    // The backend of a desktop without global shortcuts (GNOME, wlroots) lists other portals only.
    void start_frontend(bool shortcuts_backend)
    {
        const QString portals = _dir.filePath(QStringLiteral("portals-%1").arg(++_frontends));
        QDir().mkpath(portals);
        QFile portal(portals + "/murmextest.portal");
        QVERIFY(portal.open(QIODevice::WriteOnly));
        portal.write(QStringLiteral("[portal]\nDBusName=%1\nInterfaces=%2;\nUseIn=%3\n")
                         .arg(BACKEND_NAME,
                              shortcuts_backend ? "org.freedesktop.impl.portal.GlobalShortcuts"
                                                : "org.freedesktop.impl.portal.Inhibit",
                              DESKTOP)
                         .toUtf8());
        portal.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DESKTOP_PORTAL_DIR", portals);
        env.insert("XDG_CURRENT_DESKTOP", DESKTOP);
        _frontend.setProcessEnvironment(env);
        _frontend.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _frontend.start(qEnvironmentVariable("MURMEX_XDG_DESKTOP_PORTAL"), {});
        QVERIFY2(_frontend.waitForStarted(5000), "xdg-desktop-portal is missing");
        QTRY_VERIFY_WITH_TIMEOUT(
            _control->interface()->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop")), WAIT_MS);
    }

    // The bus stays (the session bus address is read once per process); the desktop's programs go.
    void stop_desktop()
    {
        stop_process(_frontend);
        stop_process(_backend);
        for (const QString &name : { BACKEND_NAME, QStringLiteral("org.freedesktop.portal.Desktop") })
            QTRY_VERIFY_WITH_TIMEOUT(!_control->interface()->isServiceRegistered(name), WAIT_MS);
    }

    QVariant ask_backend(const QString &method)
    {
        const QDBusMessage reply = _control->call(QDBusMessage::createMethodCall(
            BACKEND_NAME, "/org/freedesktop/portal/desktop", "org.murmex.test.ShortcutBackend", method));
        return reply.arguments().value(0);
    }

    QString address;

private:
    static QString _connection_name()
    {
        static int counter = 0;
        return QStringLiteral("test-control-%1").arg(++counter);
    }

    QTemporaryDir _dir;
    QProcess _bus;
    QProcess _backend;
    QProcess _frontend;
    int _frontends = 0;
    std::unique_ptr<QDBusConnection> _control;
};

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

    std::unique_ptr<PortalDesk> _desk;

private slots:
    void initTestCase()
    {
        // A Wayland session in name only: the shortcut layer asks the portal, as on any Wayland desktop.
        qputenv("WAYLAND_DISPLAY", "murmex-test-no-compositor");
        _desk = std::make_unique<PortalDesk>();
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
        PortalDesk &desk = *_desk;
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
        PortalDesk &desk = *_desk;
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
        QTest::addColumn<bool>("portal");
        QTest::newRow("no portal on the bus") << false;
        // GNOME's and wlroots' backends offer no global shortcuts, so the front end does not either.
        QTest::newRow("portal without a shortcuts backend") << true;
    }

    void session_without_portal_shortcuts_gives_notice()
    {
        QFETCH(bool, portal);
        if (portal)
            _desk->start_frontend(false);
        try {
            register_global_shortcut(*parse_key_combination("ctrl+shift+space"), {});
            QFAIL("the shortcut was registered");
        } catch (const ShortcutError &error) {
            QCOMPARE(QString::fromUtf8(error.what()),
                     "Shortcut Ctrl+Shift+Space is not available in this Wayland session: start Murmex with the "
                     "mouse.");
        }
    }
};

QTEST_GUILESS_MAIN(TestPortalShortcut)
#include "test_portal_shortcut.moc"
