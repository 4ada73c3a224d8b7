#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Compositors refuse to run as root, so a test run as root starts them as the unprivileged account; run as anyone
// else, a test starts them as itself.
namespace murmex::wayland_test
{

// Makes `folder`/runtime, the compositor's XDG_RUNTIME_DIR, owned by its account and closed to others; `folder`
// itself is opened for that account to pass through. Empty, with `error` set, on failure.
QString make_runtime_folder(const QString &folder, QString *error);

// Starts the command line as the compositor's account (in place, so stopping the process stops the compositor),
// with nothing of the test's environment.
void start_as_compositor_account(QProcess &process, const QStringList &command);

} // namespace murmex::wayland_test
