/*
 * Prepares a runtime folder and launches a command line for the account a compositor runs under;
 * both functions branch on the effective uid, so root hands over to uid 65534 and anyone else
 * stays as they are.
 */
#include "wayland/compositor_account.h"

#include <QDir>
#include <QFile>
#include <unistd.h>

namespace murmex::wayland_test
{

namespace
{

constexpr uid_t NOBODY = 65534;

bool as_root()
{
    return geteuid() == 0;
}

} // namespace

QString make_runtime_folder(const QString &folder, QString *error)
{
    // Run as root, the account is neither the folder's owner nor in its group, so the bits for
    // others are what let it through.
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                              | QFileDevice::ReadOther | QFileDevice::ExeOther);
    const QString runtime = QDir(folder).filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    if (as_root() && chown(runtime.toLocal8Bit().constData(), NOBODY, NOBODY) != 0) {
        *error = QStringLiteral("cannot hand the runtime folder to the unprivileged account");
        return {};
    }
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return runtime;
}

void start_as_compositor_account(QProcess &process, const QStringList &command)
{
    // env -i drops the inherited environment, so PATH is set again. NAME=value entries at the
    // front of the command become variables as well.
    QStringList arguments
        = QStringList { QStringLiteral("-i"), QStringLiteral("PATH=/usr/local/bin:/usr/bin:/bin") } + command;
    if (!as_root()) {
        process.start(QStringLiteral("env"), arguments);
        return;
    }
    process.start(QStringLiteral("setpriv"),
                  QStringList { QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                QStringLiteral("--clear-groups"), QStringLiteral("--"), QStringLiteral("env") }
                      + arguments);
}

} // namespace murmex::wayland_test
