#pragma once

#include "platform/instance_lock.h"

#include <QString>

namespace murmex::app
{

// Keeps a second widget from starting while one runs; the OS lock ends with the process that holds it.
class _SingleInstanceLock
{
public:
    explicit _SingleInstanceLock(const QString &lock_name);
    ~_SingleInstanceLock();
    _SingleInstanceLock(const _SingleInstanceLock &) = delete;
    _SingleInstanceLock &operator=(const _SingleInstanceLock &) = delete;

    bool acquire();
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
