#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// Counts the reads of text this process put on the clipboard, which the clipboard reports on another thread, so
// that a paste can wait until its target has taken the text before the next key or the user's own clipboard
// comes back.
namespace murmex::platform
{

class ClipboardReads
{
public:
    void add();
    // True once a first read came within `first`; then waits until no read came for `quiet`, but no longer than
    // `limit` after the first (a clipboard manager or a second paste must not hold the next key back for ever).
    bool wait_until_taken(std::chrono::milliseconds first, std::chrono::milliseconds quiet,
                          std::chrono::milliseconds limit);

private:
    std::mutex _mutex;
    std::condition_variable _read;
    int _count = 0;
};

} // namespace murmex::platform
