/*
 * Runs a dbus-daemon of its own in a temporary folder and starts programs against it, among them
 * the desktop portal. The constructor writes the configuration, starts the daemon and reads back
 * the address it prints, which environment() and wait_for_name() then rely on. start_portal brings
 * up the permission store before the front end and remembers the front end's process and
 * environment, so that restart_portal can repeat that one step. Started programs are kept in a
 * list in starting order, which the destructor walks backwards before it stops the daemon.
 */
#include "wayland/portal_bus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace murmex::wayland_test
{

namespace
{

const QString PORTAL_FRONT_END = QStringLiteral("/usr/libexec/xdg-desktop-portal");
const QString PERMISSION_STORE = QStringLiteral("/usr/libexec/xdg-permission-store");
constexpr int START_TIMEOUT_MS = 15000;

} // namespace

QString PortalBus::missing_tools()
{
    QStringList missing;
    for (const QString &path : { QStringLiteral("/usr/bin/dbus-daemon"), PORTAL_FRONT_END, PERMISSION_STORE }) {
        if (!QFileInfo(path).isExecutable())
            missing << path;
    }
    return missing.join(QStringLiteral(", "));
}

PortalBus::PortalBus()
{
    if (const QString missing = missing_tools(); !missing.isEmpty()) {
        _error = QStringLiteral("missing: ") + missing;
        return;
    }
    // QTemporaryDir creates its folder for the owner alone; other accounts need to pass through it
    // to reach the socket.
    QFile::setPermissions(_dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                              | QFileDevice::ReadOther | QFileDevice::ExeOther);
    const QString socket = QDir(_dir.path()).filePath(QStringLiteral("bus"));
    const QString config_path = QDir(_dir.path()).filePath(QStringLiteral("bus.conf"));
    QFile config(config_path);
    if (!config.open(QIODevice::WriteOnly)) {
        _error = QStringLiteral("cannot write the bus configuration");
        return;
    }
    // Any local account may connect: the compositor runs as an unprivileged one, the test as itself.
    config.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                "<busconfig>\n"
                                "  <type>session</type>\n"
                                "  <listen>unix:path=%1</listen>\n"
                                "  <auth>EXTERNAL</auth>\n"
                                "  <policy context=\"default\">\n"
                                "    <allow user=\"*\"/>\n"
                                "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                "    <allow eavesdrop=\"true\"/>\n"
                                "    <allow own=\"*\"/>\n"
                                "  </policy>\n"
                                "</busconfig>\n")
                     .arg(socket)
                     .toUtf8());
    config.close();
    _daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _daemon.start(QStringLiteral("dbus-daemon"),
                  { QStringLiteral("--nofork"), QStringLiteral("--nosyslog"),
                    QStringLiteral("--config-file=") + config_path, QStringLiteral("--print-address") });
    // The daemon prints its address once it is listening, so the first output also serves as the
    // sign that the bus is ready and the socket file exists.
    if (!_daemon.waitForStarted(5000) || !_daemon.waitForReadyRead(START_TIMEOUT_MS)) {
        _error = QStringLiteral("dbus-daemon did not start");
        return;
    }
    _address = QString::fromUtf8(_daemon.readLine()).trimmed();
    // Connecting to a Unix socket takes write permission on it, so group and others get that too.
    QFile::setPermissions(socket,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther
                              | QFileDevice::WriteOther | QFileDevice::ReadGroup | QFileDevice::WriteGroup);
}

PortalBus::~PortalBus()
{
    // Programs first, newest first: the portal before its backends, everything before the bus.
    for (auto it = _programs.rbegin(); it != _programs.rend(); ++it)
        stop(*it);
    stop(_daemon);
    // Qt keeps a named connection until it is dropped by name. Left in place, it would be handed
    // to the next PortalBus in this process instead of a connection to the new address.
    QDBusConnection::disconnectFromBus(QStringLiteral("murmex-portal-bus-probe"));
}

// Asks the process to end, waits up to 5 seconds, then kills it and waits 2 more. A process that
// never started or has already exited is passed over.
void PortalBus::stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

QProcessEnvironment PortalBus::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), _address);
    return environment;
}

// The returned process belongs to the bus and must not be deleted by the caller. The pointer is
// not null even when the program failed to start, so success shows in the process state or in a
// name appearing on the bus.
QProcess *PortalBus::start(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    // A std::list does not move its elements when it grows, so pointers returned earlier,
    // _front_end among them, stay valid.
    QProcess &process = _programs.emplace_back();
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    process.waitForStarted(5000);
    return &process;
}

bool PortalBus::start_portal(const QString &portals_folder, const QString &desktop)
{
    // The front end and its permission store keep their data in a home of their own, and no settings daemon.
    const QString home = QDir(_dir.path()).filePath(QStringLiteral("portal-home"));
    QDir().mkpath(home);
    // The new variable hides the member function of the same name, hence this->.
    QProcessEnvironment environment = this->environment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QDir(home).filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home).filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    environment.insert(QStringLiteral("GIO_USE_VFS"), QStringLiteral("local"));
    environment.insert(QStringLiteral("XDG_DESKTOP_PORTAL_DIR"), portals_folder);
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), desktop);
    start(PERMISSION_STORE, { QStringLiteral("--replace") }, environment);
    if (!wait_for_name(QStringLiteral("org.freedesktop.impl.portal.PermissionStore"), START_TIMEOUT_MS))
        return false;
    // Kept for restart_portal, which has to give the new front end the same home, portals folder
    // and desktop.
    _portal_environment = environment;
    _front_end = start(PORTAL_FRONT_END, {}, environment);
    return wait_for_name(QStringLiteral("org.freedesktop.portal.Desktop"), START_TIMEOUT_MS);
}

// Writes a single .portal file and starts the portal on its folder. The same desktop value goes
// into UseIn and, through start_portal, into XDG_CURRENT_DESKTOP; the two must agree for the front
// end to choose this backend.
bool PortalBus::start_portal_with_backend(const QString &dbus_name, const QString &interfaces, const QString &desktop)
{
    const QString portals = QDir(_dir.path()).filePath(QStringLiteral("portals"));
    QDir().mkpath(portals);
    QFile portal(QDir(portals).filePath(QStringLiteral("murmex-test.portal")));
    if (!portal.open(QIODevice::WriteOnly))
        return false;
    portal.write(QStringLiteral("[portal]\nDBusName=%1\nInterfaces=%2\nUseIn=%3\n")
                     .arg(dbus_name, interfaces, desktop)
                     .toUtf8());
    // Closing flushes the buffered text to disk before the front end reads it.
    portal.close();
    return start_portal(portals, desktop);
}

// Needs an earlier start_portal that got as far as the front end, otherwise it returns false. The
// permission store keeps running, and the stopped process stays in the list, where the destructor
// skips it.
bool PortalBus::restart_portal()
{
    if (!_front_end)
        return false;
    stop(*_front_end);
    _front_end = start(PORTAL_FRONT_END, {}, _portal_environment);
    return wait_for_name(QStringLiteral("org.freedesktop.portal.Desktop"), START_TIMEOUT_MS);
}

// Polls every 50 ms and blocks the calling thread meanwhile. The connection is made once, before
// the loop, and later calls reuse it by name; if it could not be made, the call runs to its
// timeout and returns false.
bool PortalBus::wait_for_name(const QString &name, int timeout_ms) const
{
    QDBusConnection bus = QDBusConnection::connectToBus(_address, QStringLiteral("murmex-portal-bus-probe"));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeout_ms) {
        // interface() is null on a connection that is not open, so isConnected() has to be tested
        // first.
        if (bus.isConnected() && bus.interface()->isServiceRegistered(name))
            return true;
        QThread::msleep(50);
    }
    return false;
}

} // namespace murmex::wayland_test
