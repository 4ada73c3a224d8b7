/*
 * Brings up a headless mutter in the constructor and stops it in the destructor. Construction goes
 * in stages, each returning early with the error set: tools, runtime folder, process start, the
 * remote desktop name on the bus, and last XWayland. That last stage polls mutter's log and
 * runtime folder, because the X display number and the cookie's file name are known only once
 * mutter has chosen them. The given bus must already be running, as its address goes into mutter's
 * environment.
 */
#include "wayland/mutter_session.h"

#include "wayland/compositor_account.h"

#include "wayland/portal_bus.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <unistd.h>

namespace murmex::wayland_test
{

namespace
{

constexpr int START_TIMEOUT_MS = 20000;

} // namespace

QString MutterSession::missing_tools()
{
    QStringList missing;
    for (const char *tool : { "mutter", "setpriv" }) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            missing << QLatin1String(tool);
    }
    return missing.join(QStringLiteral(", "));
}

MutterSession::MutterSession(const PortalBus &bus)
{
    if (const QString missing = missing_tools(); !missing.isEmpty()) {
        _error = QStringLiteral("missing: ") + missing;
        return;
    }
    _runtime_dir = make_runtime_folder(_dir.path(), &_error);
    if (_runtime_dir.isEmpty())
        return;
    // A clean environment: mutter must not find the test's own display or bus.
    const QStringList arguments = { QStringLiteral("HOME=") + _runtime_dir,
                                    QStringLiteral("XDG_RUNTIME_DIR=") + _runtime_dir,
                                    QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + bus.address(),
                                    QStringLiteral("GSETTINGS_BACKEND=memory"),
                                    QStringLiteral("mutter"),
                                    QStringLiteral("--headless"),
                                    QStringLiteral("--wayland"),
                                    QStringLiteral("--virtual-monitor"),
                                    QStringLiteral("1280x720"),
                                    QStringLiteral("--wayland-display=murmex-wayland") };
    // Its log names the X display it chose.
    const QString log_path = QDir(_dir.path()).filePath(QStringLiteral("mutter.log"));
    // Both output streams land in the log, so the search below finds the display line whichever
    // one carries it.
    _mutter.setProcessChannelMode(QProcess::MergedChannels);
    _mutter.setStandardOutputFile(log_path);
    start_as_compositor_account(_mutter, arguments);
    if (!_mutter.waitForStarted(5000)) {
        _error = QStringLiteral("mutter did not start");
        return;
    }
    _wayland_display = QDir(_runtime_dir).filePath(QStringLiteral("murmex-wayland"));
    if (!bus.wait_for_name(QStringLiteral("org.gnome.Mutter.RemoteDesktop"), START_TIMEOUT_MS)
        || !QFile::exists(_wayland_display)) {
        _error = QStringLiteral("mutter did not come up");
        return;
    }
    const QRegularExpression display_line(QStringLiteral("Using public X11 display (:\\d+)"));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < START_TIMEOUT_MS) {
        QFile log(log_path);
        if (log.open(QIODevice::ReadOnly)) {
            if (const auto match = display_line.match(QString::fromUtf8(log.readAll())); match.hasMatch())
                _x_display = match.captured(1);
        }
        // The cookie's name starts with a dot, so it is listed only with QDir::Hidden.
        const QStringList cookies
            = QDir(_runtime_dir).entryList({ QStringLiteral(".mutter-Xwaylandauth.*") }, QDir::Files | QDir::Hidden);
        // An X client needs the display name, the cookie and the socket, so one pass must find all
        // three. For ":3", mid(1) drops the colon and the socket is /tmp/.X11-unix/X3.
        if (!_x_display.isEmpty() && !cookies.isEmpty()
            && QFile::exists(QStringLiteral("/tmp/.X11-unix/X") + _x_display.mid(1))) {
            _x_authority = QDir(_runtime_dir).filePath(cookies.first());
            return;
        }
        QThread::msleep(50);
    }
    _error = QStringLiteral("mutter started no XWayland");
}

// Runs before the members are destroyed, so mutter is stopped before its temporary folder is
// removed. A constructor that gave up before starting mutter leaves nothing to stop.
MutterSession::~MutterSession()
{
    if (_mutter.state() == QProcess::NotRunning)
        return;
    _mutter.terminate();
    if (!_mutter.waitForFinished(5000)) {
        _mutter.kill();
        _mutter.waitForFinished(2000);
    }
}

} // namespace murmex::wayland_test
