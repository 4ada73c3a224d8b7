#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A headless mutter (GNOME's compositor) for tests, on a given session bus, with one virtual monitor and XWayland. It
// runs as an unprivileged account when the test runs as root. Its org.gnome.Mutter.RemoteDesktop service is what the
// portal's remote desktop sessions end in on GNOME.
namespace murmex::wayland_test
{

class PortalBus;

class MutterSession
{
public:
    explicit MutterSession(const PortalBus &bus);
    ~MutterSession();
    MutterSession(const MutterSession &) = delete;
    MutterSession &operator=(const MutterSession &) = delete;

    // Empty when the compositor is up, else why not.
    QString error() const { return _error; }
    // For WAYLAND_DISPLAY: the socket's full path.
    QString wayland_display() const { return _wayland_display; }
    QString runtime_dir() const { return _runtime_dir; }
    // XWayland's display name (":3") and the cookie file that opens it.
    QString x_display() const { return _x_display; }
    QString x_authority() const { return _x_authority; }

    static QString missing_tools();

private:
    QTemporaryDir _dir;
    QString _runtime_dir;
    QString _wayland_display;
    QString _x_display;
    QString _x_authority;
    QString _error;
    QProcess _mutter;
};

} // namespace murmex::wayland_test
