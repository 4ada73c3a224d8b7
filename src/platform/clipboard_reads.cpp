/*
 * Lets one thread block until reads counted by another have begun and then died down, with a
 * mutex-guarded count that only grows, so a read counted before the wait began satisfies it too.
 */
#include "platform/clipboard_reads.h"

namespace murmex::platform
{

void ClipboardReads::add()
{
    {
        std::lock_guard lock(_mutex);
        ++_count;
    }
    _read.notify_all();
}

bool ClipboardReads::wait_until_taken(std::chrono::milliseconds first, std::chrono::milliseconds quiet,
                                      std::chrono::milliseconds limit)
{
    std::unique_lock lock(_mutex);
    if (!_read.wait_for(lock, first, [&] { return _count > 0; }))
        return false;
    const auto end = std::chrono::steady_clock::now() + limit;
    // Starting at -1 forces a first quiet wait; each pass that sees a new read starts another.
    for (int seen = -1; seen != _count && std::chrono::steady_clock::now() < end;) {
        seen = _count;
        _read.wait_for(lock, quiet, [&] { return _count != seen; });
    }
    return true;
}

} // namespace murmex::platform
