/*
 * One mutex guards the path and the end flag, shared between the worker and the window.
 */
#include "widget/batch_work.h"

namespace murmex::widget
{

void BatchWork::set_wav(const QString &path)
{
    std::lock_guard lock(_lock);
    _wav = path;
}

QString BatchWork::wav()
{
    std::lock_guard lock(_lock);
    return _wav;
}

void BatchWork::finish()
{
    {
        std::lock_guard lock(_lock);
        _done = true;
    }
    _ended.notify_all();
}

bool BatchWork::wait(std::chrono::milliseconds limit)
{
    std::unique_lock lock(_lock);
    // The predicate catches a finish() that came before the wait, and ignores spurious wakeups.
    return _ended.wait_for(lock, limit, [this] { return _done; });
}

} // namespace murmex::widget
