#include "app/single_instance_lock.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <string>

namespace murmex::app
{

QString _lock_path(const QString &lock_name)
{
    // The account's own runtime folder where the session has one: no other account can reach it.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return QDir(runtime).filePath(lock_name);
    // The shared temporary folder: the account in the name keeps one account's lock from blocking another's.
    QString account = QString::fromStdString(platform::account_name());
    account.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    const QFileInfo name(lock_name);
    const QString own_name = name.completeBaseName() + QLatin1Char('-') + account
        + (name.suffix().isEmpty() ? QString() : QLatin1Char('.') + name.suffix());
    return QDir(QDir::tempPath()).filePath(own_name);
}

_SingleInstanceLock::_SingleInstanceLock(const QString &lock_name)
    : _path(_lock_path(lock_name))
{
}

_SingleInstanceLock::~_SingleInstanceLock()
{
    release();
}

bool _SingleInstanceLock::acquire()
{
    if (_locked)
        return true;
    _file = platform::open_lock_file(_path.toStdString());
    if (_file == platform::INVALID_FILE) {
        // A link or another account's file planted at this account's name is no widget of ours: the start goes
        // on without the lock rather than be blocked by someone else.
        release();
        return platform::is_foreign_file(_path.toStdString());
    }
    if (!platform::try_lock_file(_file)) {
        release();
        return false;
    }
    _locked = true;
    // The id is only informative: nothing reads it, a stale one never blocks a start, and a failed write
    // (a full disk) does not refuse one.
    platform::replace_file_content(_file, std::to_string(platform::current_process_id()));
    return true;
}

void _SingleInstanceLock::release()
{
    if (_file == platform::INVALID_FILE)
        return;
    if (_locked)
        platform::unlock_file(_file);
    platform::close_file(_file);
    _file = platform::INVALID_FILE;
    _locked = false;
}

_SingleInstanceLock &_MAIN_INSTANCE_LOCK()
{
    static _SingleInstanceLock lock(QStringLiteral("murmex-main.lock"));
    return lock;
}

} // namespace murmex::app
