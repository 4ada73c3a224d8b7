#pragma once

#include "platform/instance_lock.h"

#include <QString>

namespace murmex::app
{

// The lock file's path for a lock name: in XDG_RUNTIME_DIR when there is one, else in the temporary folder with
// the account's name added to the file name.
QString _lock_path(const QString &lock_name);

// Keeps a second widget from starting while one runs; the OS lock ends with the process that holds it.
class _SingleInstanceLock
{
public:
    explicit _SingleInstanceLock(const QString &lock_name);
    ~_SingleInstanceLock();
    _SingleInstanceLock(const _SingleInstanceLock &) = delete;
    _SingleInstanceLock &operator=(const _SingleInstanceLock &) = delete;

    // True when this process may go on as the widget: it holds the lock, or the path holds only a link or another
    // account's file.
    bool acquire();
    bool locked() const { return _locked; }
    void release();
    const QString &path() const { return _path; }

private:
    QString _path;
    platform::NativeFile _file = platform::INVALID_FILE;
    bool _locked = false;
};

// The one lock of the widget process.
_SingleInstanceLock &_MAIN_INSTANCE_LOCK();

} // namespace murmex::app
