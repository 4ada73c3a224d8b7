#include "app/single_instance_lock.h"

#include <QDir>
#include <string>

namespace murmex::app
{

_SingleInstanceLock::_SingleInstanceLock(const QString &lock_name)
    : _path(QDir(QDir::tempPath()).filePath(lock_name))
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
    if (_file == platform::INVALID_FILE || !platform::try_lock_file(_file)) {
        release();
        return false;
    }
    _locked = true;
    // The id is only informative: nothing reads it, and a stale one never blocks a start.
    if (!platform::replace_file_content(_file, std::to_string(platform::current_process_id()))) {
        release();
        return false;
    }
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
