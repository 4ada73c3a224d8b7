#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <memory>

// A desktop portal for tests: a private session bus, the real xdg-desktop-portal front end and a stand-in for the
// desktop's global shortcuts backend, which answers like a user at its approval dialog. The bus becomes this
// process's session bus, so the programs it starts use it too; everything stops with the object.
namespace murmex::wayland_test
{

class PortalShortcutDesk
{
public:
    PortalShortcutDesk();
    ~PortalShortcutDesk();
    PortalShortcutDesk(const PortalShortcutDesk &) = delete;
    PortalShortcutDesk &operator=(const PortalShortcutDesk &) = delete;

    // The backend answers the approval "approve" or "refuse".
    void start_backend(const QString &answer);
    // The backend of a desktop without global shortcuts (GNOME, wlroots) lists other portals only.
    void start_frontend(bool shortcuts_backend);
    // The bus stays (a process reads the session bus address once); the desktop's programs go.
    void stop_desktop();
    // Asks the backend: "Bound" (the bound shortcuts as "id=trigger"), "OpenSessions", "Press", "Release".
    QVariant ask_backend(const QString &method);

    QString address;

private:
    QTemporaryDir _dir;
    QProcess _bus;
    QProcess _backend;
    QProcess _frontend;
    int _frontends = 0;
    std::unique_ptr<QDBusConnection> _control;
};

} // namespace murmex::wayland_test
