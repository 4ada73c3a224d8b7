/*
 * Starts a headless sway in a temporary folder, finds its Wayland socket, IPC socket and X
 * display, and then works it from outside. The constructor does all the starting and reports
 * failure through error(), which must be empty before the other methods are of use. Window queries
 * go through swaymsg and its JSON tree, clicks and drags through one lazily created virtual
 * pointer, and the clipboard and screenshots through command line tools. Each of these is pointed
 * at the session explicitly, so they work without enter(), which changes the environment of the
 * whole process.
 */
#include "wayland/sway_session.h"

#include "wayland/compositor_account.h"
#include "wayland/virtual_pointer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QThread>
#include <functional>
#include <unistd.h>

namespace murmex::wayland_test
{

namespace
{

constexpr int START_TIMEOUT_MS = 20000;

// Tests the condition before the clock, so it runs at least once even with a timeout of 0. It
// sleeps 50 ms between tries and runs no event loop meanwhile.
bool wait_until(const std::function<bool()> &done, int timeout_ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout_ms)
            return false;
        QThread::msleep(50);
    }
    return true;
}

// Depth-first search of sway's tree for the first node that passes.
std::optional<QJsonObject> find_node(const QJsonObject &node, const std::function<bool(const QJsonObject &)> &pass)
{
    // A node is tested before its children, so an outer match wins over one nested in it; tiled
    // children are searched before floating ones.
    if (pass(node))
        return node;
    for (const char *children : { "nodes", "floating_nodes" }) {
        for (const QJsonValue &child : node.value(QLatin1String(children)).toArray()) {
            if (auto found = find_node(child.toObject(), pass))
                return found;
        }
    }
    return std::nullopt;
}

} // namespace

// Gives the absent tools as one line, such as "grim, wl-paste", or an empty string when all those
// listed are on the PATH.
QString SwaySession::missing_tools()
{
    QStringList missing;
    for (const char *tool : { "sway", "swaymsg", "Xwayland", "xhost", "setpriv", "grim", "wl-paste" }) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            missing << QLatin1String(tool);
    }
    return missing.join(QStringLiteral(", "));
}

// Each failing step sets _error and returns early, leaving the later members empty.
SwaySession::SwaySession()
{
    if (const QString missing = missing_tools(); !missing.isEmpty()) {
        _error = QStringLiteral("missing: ") + missing;
        return;
    }
    const bool as_root = geteuid() == 0;
    _runtime_dir = make_runtime_folder(_dir.path(), &_error);
    if (_runtime_dir.isEmpty())
        return;
    // Written by the shell command in the configuration below. It serves both to pass on the
    // display name and to signal that X access is settled.
    const QString display_file = QDir(_runtime_dir).filePath(QStringLiteral("x-display"));
    const QString config_path = QDir(_dir.path()).filePath(QStringLiteral("config"));
    QFile config(config_path);
    if (!config.open(QIODevice::WriteOnly)) {
        _error = QStringLiteral("cannot write the sway configuration");
        return;
    }
    // XWayland starts with the first X client; xhost is that client, and lets the test's account in.
    const QString grant = as_root ? QStringLiteral("xhost +si:localuser:root") : QStringLiteral("true");
    // The shell runs the grant first and writes DISPLAY afterwards, so text in the file means that
    // the grant has already run. Without root the grant is "true", as sway and the test share an
    // account. The "%s" for printf survives arg(), which replaces only markers with a number.
    config.write(QStringLiteral("output HEADLESS-1 resolution 1280x720 position 0 0\n"
                                "xwayland enable\n"
                                "focus_follows_mouse no\n"
                                "default_border none\n"
                                "exec sh -c '%1 >/dev/null 2>&1; printf %s \"$DISPLAY\" > %2'\n")
                     .arg(grant, display_file)
                     .toUtf8());
    config.close();
    // When the test runs as root, sway runs under another account and needs the read permission
    // for others.
    QFile::setPermissions(config_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);

    _sway.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _sway.setStandardOutputFile(QProcess::nullDevice());
    // The headless backend needs no screen, pixman renders without a GPU, and
    // WLR_LIBINPUT_NO_DEVICES lets sway start with no input devices.
    start_as_compositor_account(_sway,
                                { QStringLiteral("XDG_RUNTIME_DIR=") + _runtime_dir,
                                  QStringLiteral("WLR_BACKENDS=headless"), QStringLiteral("WLR_RENDERER=pixman"),
                                  QStringLiteral("WLR_LIBINPUT_NO_DEVICES=1"), QStringLiteral("sway"),
                                  QStringLiteral("-c"), config_path });
    if (!_sway.waitForStarted(5000)) {
        _error = QStringLiteral("sway did not start");
        return;
    }
    const QDir runtime(_runtime_dir);
    const bool up = wait_until(
        [&] {
            // QDir::System is needed to list sockets; they are not regular files.
            const QStringList sockets = runtime.entryList({ QStringLiteral("wayland-*") }, QDir::System);
            const QStringList ipc = runtime.entryList({ QStringLiteral("sway-ipc.*.sock") }, QDir::System);
            // Keeps "wayland-1" and passes over its lock file "wayland-1.lock".
            for (const QString &name : sockets) {
                if (!name.endsWith(QLatin1String(".lock")))
                    _wayland_display = runtime.filePath(name);
            }
            if (!ipc.isEmpty())
                _ipc_socket = runtime.filePath(ipc.first());
            // The size is checked too because the shell creates the file empty by redirection
            // before printf fills it.
            return !_wayland_display.isEmpty() && !_ipc_socket.isEmpty() && QFile::exists(display_file)
                && QFile(display_file).size() > 0;
        },
        START_TIMEOUT_MS);
    if (!up) {
        _error = QStringLiteral("sway did not come up");
        return;
    }
    QFile display(display_file);
    display.open(QIODevice::ReadOnly);
    _x_display = QString::fromUtf8(display.readAll()).trimmed();
}

SwaySession::~SwaySession()
{
    // The pointer is a client of this compositor, so it goes while sway is still running.
    _pointer.reset();
    if (_sway.state() != QProcess::NotRunning) {
        _sway.terminate();
        if (!_sway.waitForFinished(5000)) {
            _sway.kill();
            _sway.waitForFinished(2000);
        }
    }
}

void SwaySession::enter() const
{
    // A Wayland client accepts an absolute socket path here, so XDG_RUNTIME_DIR can stay as it is.
    qputenv("WAYLAND_DISPLAY", _wayland_display.toLocal8Bit());
    qputenv("DISPLAY", _x_display.toLocal8Bit());
    qputenv("XDG_SESSION_TYPE", "wayland");
    qputenv("SWAYSOCK", _ipc_socket.toLocal8Bit());
}

QString SwaySession::_swaymsg(const QStringList &arguments, int *exit_code) const
{
    QProcess process;
    // Naming the socket with -s makes this independent of SWAYSOCK.
    process.start(QStringLiteral("swaymsg"), QStringList { QStringLiteral("-s"), _ipc_socket } + arguments);
    process.waitForFinished(10000);
    // A crash is reported as -1, which no normal exit gives. Callers that don't care pass null.
    if (exit_code)
        *exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput());
}

VirtualPointer *SwaySession::_mouse()
{
    // Created at the first click or drag and kept for later ones. The environment variable points
    // at this session while the pointer is constructed.
    if (!_pointer) {
        const QByteArray previous = qgetenv("WAYLAND_DISPLAY");
        qputenv("WAYLAND_DISPLAY", _wayland_display.toLocal8Bit());
        // The same size as the output in the configuration, so a point given to click() is a pixel
        // on the screen; change both together.
        _pointer = std::make_unique<VirtualPointer>(QSize(1280, 720));
        qputenv("WAYLAND_DISPLAY", previous);
    }
    // A pointer that isn't ready is kept, not rebuilt; callers get null and report false.
    return _pointer->ready() ? _pointer.get() : nullptr;
}

bool SwaySession::click(const QPoint &point)
{
    VirtualPointer *mouse = _mouse();
    return mouse && mouse->click(point);
}

bool SwaySession::drag(const QPoint &from, const QPoint &to)
{
    VirtualPointer *mouse = _mouse();
    return mouse && mouse->drag(from, to);
}

bool SwaySession::screenshot(const QString &path) const
{
    // grim runs as the compositor's account, so it writes into the session's folder first.
    const QString inside = QDir(_runtime_dir).filePath(QStringLiteral("screen.png"));
    // With the old picture gone, a failing grim leaves nothing to copy and the method returns
    // false instead of delivering an earlier screen.
    QFile::remove(inside);
    QStringList arguments = { QStringLiteral("env"), QStringLiteral("XDG_RUNTIME_DIR=") + _runtime_dir,
                              QStringLiteral("WAYLAND_DISPLAY=") + _wayland_display, QStringLiteral("grim"), inside };
    if (geteuid() == 0)
        arguments = QStringList { QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--") } + arguments;
    QProcess grim;
    // As root the command is "runuser -u nobody -- env XDG_RUNTIME_DIR=... grim FILE". Otherwise
    // env is the program itself, so mid(1) drops it from the arguments.
    grim.start(geteuid() == 0 ? QStringLiteral("runuser") : QStringLiteral("env"),
               geteuid() == 0 ? arguments : arguments.mid(1));
    grim.waitForFinished(10000);
    // QFile::copy does not overwrite, so an existing target would make it fail.
    QFile::remove(path);
    return QFile::copy(inside, path);
}

QString SwaySession::clipboard() const
{
    QProcess paste;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), _wayland_display);
    paste.setProcessEnvironment(environment);
    // Without --no-newline, wl-paste would add a line end that the clipboard does not hold.
    paste.start(QStringLiteral("wl-paste"), { QStringLiteral("--no-newline") });
    if (!paste.waitForFinished(5000))
        paste.kill();
    return QString::fromUtf8(paste.readAllStandardOutput());
}

bool SwaySession::set_clipboard(const QString &text) const
{
    // wl-copy stays behind to serve the text until another program takes the clipboard.
    QProcess copy;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), _wayland_display);
    copy.setProcessEnvironment(environment);
    // The process that stays behind inherits these outputs; as pipes they would tie it to this
    // short-lived QProcess.
    copy.setStandardOutputFile(QProcess::nullDevice());
    copy.setStandardErrorFile(QProcess::nullDevice());
    copy.start(QStringLiteral("wl-copy"), { text });
    // True once the command in the foreground has ended with exit code 0.
    return copy.waitForFinished(5000) && copy.exitCode() == 0;
}

QString SwaySession::focused_window() const
{
    const QJsonObject tree
        = QJsonDocument::fromJson(_swaymsg({ QStringLiteral("-t"), QStringLiteral("get_tree") }).toUtf8()).object();
    // Tiled windows have the type "con" and floating ones "floating_con"; the suffix admits both
    // and leaves out a focused workspace.
    const auto focused = find_node(tree, [](const QJsonObject &node) {
        return node.value(QLatin1String("focused")).toBool()
            && node.value(QLatin1String("type")).toString().endsWith(QLatin1String("con"));
    });
    return focused ? focused->value(QLatin1String("name")).toString() : QString();
}

std::optional<QRect> SwaySession::window_box(const QString &title) const
{
    const QJsonObject tree
        = QJsonDocument::fromJson(_swaymsg({ QStringLiteral("-t"), QStringLiteral("get_tree") }).toUtf8()).object();
    // The title must match exactly. If several windows share it, the first in the search order is
    // taken. A failed swaymsg gives an empty tree, hence no match and nullopt.
    const auto found = find_node(tree, [&](const QJsonObject &node) {
        return node.value(QLatin1String("name")).toString() == title
            && node.value(QLatin1String("type")).toString().endsWith(QLatin1String("con"));
    });
    if (!found)
        return std::nullopt;
    const QJsonObject rect = found->value(QLatin1String("rect")).toObject();
    return QRect(rect.value(QLatin1String("x")).toInt(), rect.value(QLatin1String("y")).toInt(),
                 rect.value(QLatin1String("width")).toInt(), rect.value(QLatin1String("height")).toInt());
}

} // namespace murmex::wayland_test
