#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <list>

// A private D-Bus session bus for tests, open to every local account (a compositor may run as an unprivileged one),
// and the real xdg-desktop-portal front end on it, pointed at the test's own portal backends.
namespace murmex::wayland_test
{

class PortalBus
{
public:
    PortalBus();
    ~PortalBus();
    PortalBus(const PortalBus &) = delete;
    PortalBus &operator=(const PortalBus &) = delete;

    // Empty when the bus is up, else why not.
    QString error() const { return _error; }
    QString address() const { return _address; }
    // A folder readable by every account, removed with the bus.
    QString folder() const { return _dir.path(); }
    // The system environment with the bus as the session bus.
    QProcessEnvironment environment() const;

    // Starts a program on the bus (kept running until the bus stops).
    QProcess *start(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment);
    // Starts the portal front end with the backends described by the *.portal files in `portals_folder`, used for
    // `desktop` (XDG_CURRENT_DESKTOP); true once it owns its name.
    bool start_portal(const QString &portals_folder, const QString &desktop);
    // The same for one backend, already on the bus as `dbus_name`, offering `interfaces` (";"-separated).
    bool start_portal_with_backend(const QString &dbus_name, const QString &interfaces, const QString &desktop);
    // Stops the front end and starts it again, as a desktop does when it crashed: every session it held ends.
    bool restart_portal();

    bool wait_for_name(const QString &name, int timeout_ms) const;

    // Tools the bus needs, missing from this machine.
    static QString missing_tools();

private:
    static void stop(QProcess &process);

    QTemporaryDir _dir;
    QString _address;
    QString _error;
    QProcess _daemon;
    std::list<QProcess> _programs;
    QProcess *_front_end = nullptr;
    QProcessEnvironment _portal_environment;
};

} // namespace murmex::wayland_test
