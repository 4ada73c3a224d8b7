#pragma once

#include <QProcess>
#include <QRect>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>

// A headless sway compositor for tests: run as an unprivileged account when the test runs as root (sway refuses
// root), with XWayland started and open to this account. Clicks go through the compositor's own seat, as a
// user's mouse would.
namespace murmex::wayland_test
{

class VirtualPointer;

class SwaySession
{
public:
    SwaySession();
    ~SwaySession();
    SwaySession(const SwaySession &) = delete;
    SwaySession &operator=(const SwaySession &) = delete;

    // Empty when the compositor is up, else why not.
    QString error() const { return _error; }
    // For WAYLAND_DISPLAY: the socket's full path.
    QString wayland_display() const { return _wayland_display; }
    // XWayland's display name (":2").
    QString x_display() const { return _x_display; }

    // Points this process's environment at the session, so the programs it starts and the X tools it runs use
    // it.
    void enter() const;

    // A left click through the session's own virtual mouse.
    bool click(const QPoint &point);
    bool drag(const QPoint &from, const QPoint &to);
    // The name of the window that has the keyboard focus (a native window's title; empty for none).
    QString focused_window() const;
    // The box of the managed window with this title, in layout coordinates.
    std::optional<QRect> window_box(const QString &title) const;

    // What the Wayland clipboard holds, as text.
    QString clipboard() const;
    bool set_clipboard(const QString &text) const;
    // Saves what the screen shows as a PNG file.
    bool screenshot(const QString &path) const;

    // Tools the session needs, missing from this machine.
    static QString missing_tools();

private:
    VirtualPointer *_mouse();
    QString _swaymsg(const QStringList &arguments, int *exit_code = nullptr) const;

    QTemporaryDir _dir;
    QString _runtime_dir;
    QString _wayland_display;
    QString _x_display;
    QString _ipc_socket;
    QString _error;
    QProcess _sway;
    std::unique_ptr<VirtualPointer> _pointer;
};

} // namespace murmex::wayland_test
