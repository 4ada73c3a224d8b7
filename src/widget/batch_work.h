#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace murmex::widget
{

// One Batch stop's worker as the window sees it: the recording it wrote, whether the window asked it to give
// up, and whether it has ended. Closing waits a short while for it, so the keyboard is given back and the
// recording removed before the process ends.
class BatchWork
{
public:
    std::atomic<bool> cancelled { false };
    // Set with `cancelled` when the user gave up on the stop: the recording stays for a later attempt.
    std::atomic<bool> keep_recording { false };
    // The upload file is the only whole copy of the take (the disk refused the kept file).
    std::atomic<bool> held_in_memory { false };
    void set_wav(const QString &path);
    QString wav();
    void finish();
    // False when the worker was still busy when the time was up.
    bool wait(std::chrono::milliseconds limit);

private:
    std::mutex _lock;
    std::condition_variable _ended;
    bool _done = false;
    QString _wav;
};

} // namespace murmex::widget
