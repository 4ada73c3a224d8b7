#include "wayland/portal_shortcut_desk.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QTest>
#include <csignal>
#include <sys/prctl.h>

namespace murmex::wayland_test
{

namespace
{

// Used three times and must agree: as the backend's argument, as DBusName in the portal file, and
// as the name waited for.
const QString BACKEND_NAME = QStringLiteral("org.freedesktop.impl.portal.desktop.murmextest");
// Written to UseIn and set as XDG_CURRENT_DESKTOP, so that the front end picks this portal file
// for the current desktop.
const QString DESKTOP = QStringLiteral("murmextest");
constexpr int WAIT_MS = 15000;

// Asks with SIGTERM, waits up to five seconds, then kills. A process that was never started
// returns at once, so this can be called for each of them.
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

// A test that aborts runs no destructors; its daemons still go with it.
void end_with_this_process(QProcess &process)
{
    // Runs in the child between fork and exec, and the setting survives exec. It therefore has to
    // be installed before start().
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// Qt keeps connections by name for the whole process and would return the existing one for a name
// in use, so each desk gets its own: "test-control-1", then "test-control-2".
QString connection_name()
{
    static int counter = 0;
    return QStringLiteral("test-control-%1").arg(++counter);
}

} // namespace

PortalShortcutDesk::PortalShortcutDesk()
{
    QFile config(_dir.filePath("bus.conf"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    // No service folders: nothing is started on demand, so nothing outlives the test.
    config.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                                "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                     .arg(_dir.path())
                     .toUtf8());
    // Closing flushes the text to disk before the daemon reads it.
    config.close();
    end_with_this_process(_bus);
    _bus.start("dbus-daemon", { "--nofork", "--print-address", "--config-file=" + config.fileName() });
    QVERIFY2(_bus.waitForStarted(5000), "dbus-daemon is missing");
    // The daemon prints its address as one line on standard output; a complete line must be there
    // before readLine().
    QTRY_VERIFY_WITH_TIMEOUT(_bus.canReadLine(), WAIT_MS);
    address = QString::fromUtf8(_bus.readLine()).trimmed();
    // The code under test reaches the session bus as any program does.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    _control = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, connection_name()));
    QVERIFY(_control->isConnected());
}

PortalShortcutDesk::~PortalShortcutDesk()
{
    // The order matters: stop_desktop() still asks the bus about names through _control, so the
    // connection goes after it and the daemon last.
    stop_desktop();
    // Copied out before the reset, because Qt's own entry for the connection is dropped by name.
    const QString name = _control ? _control->name() : QString();
    _control.reset();
    if (!name.isEmpty())
        QDBusConnection::disconnectFromBus(name);
    stop_process(_bus);
}

void PortalShortcutDesk::start_backend(const QString &answer)
{
    _backend.setProcessChannelMode(QProcess::ForwardedChannels);
    end_with_this_process(_backend);
    _backend.start(qEnvironmentVariable("MURMEX_PORTAL_SHORTCUT_BACKEND"), { answer, BACKEND_NAME });
    // The backend claims its name only after registering its object, so once the name shows up it
    // can take calls.
    QTRY_VERIFY_WITH_TIMEOUT(_control->interface()->isServiceRegistered(BACKEND_NAME), WAIT_MS);
}

void PortalShortcutDesk::start_frontend(bool shortcuts_backend)
{
    // Each start gets a fresh folder (portals-1, portals-2), so a portal file from an earlier
    // start is not picked up.
    const QString portals = _dir.filePath(QStringLiteral("portals-%1").arg(++_frontends));
    QDir().mkpath(portals);
    QFile portal(portals + "/murmextest.portal");
    QVERIFY(portal.open(QIODevice::WriteOnly));
    // With shortcuts_backend false the file lists Inhibit instead, so the front end finds a
    // backend for this desktop but none for global shortcuts.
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
    end_with_this_process(_frontend);
    _frontend.start(qEnvironmentVariable("MURMEX_XDG_DESKTOP_PORTAL"), {});
    QVERIFY2(_frontend.waitForStarted(5000), "xdg-desktop-portal is missing");
    QTRY_VERIFY_WITH_TIMEOUT(
        _control->interface()->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop")), WAIT_MS);
}

void PortalShortcutDesk::stop_desktop()
{
    // The front end is a client of the backend, so it goes first.
    stop_process(_frontend);
    stop_process(_backend);
    // Without this wait, the next start could take the old owner's name for the new process.
    for (const QString &name : { BACKEND_NAME, QStringLiteral("org.freedesktop.portal.Desktop") })
        QTRY_VERIFY_WITH_TIMEOUT(!_control->interface()->isServiceRegistered(name), WAIT_MS);
}

QVariant PortalShortcutDesk::ask_backend(const QString &method)
{
    // Blocks until the backend replies. A reply without arguments, as for Press and Release, gives
    // an invalid QVariant.
    const QDBusMessage reply = _control->call(QDBusMessage::createMethodCall(
        BACKEND_NAME, "/org/freedesktop/portal/desktop", "org.murmex.test.ShortcutBackend", method));
    return reply.arguments().value(0);
}

} // namespace murmex::wayland_test
