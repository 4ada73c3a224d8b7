#include "service/reliability_writer.h"

namespace murmex::service
{

ReliabilityWriter::ReliabilityWriter(Append append, Upload upload)
    : _append(std::move(append))
    , _upload(std::move(upload))
{
}

ReliabilityWriter::~ReliabilityWriter()
{
    drain(DRAIN_BOUND);
}

void ReliabilityWriter::enqueue(const Json &event, bool send_remote) noexcept
{
    try {
        std::lock_guard guard(_lock);
        if (_stopping)
            return;
        // Started on first use, so a process that never logs never runs the worker.
        if (!_worker.joinable())
            _worker = std::thread([this] { _run(); });
        _queue.push_back({ event, send_remote });
        _wake.notify_one();
    } catch (...) {
        // Logging never fails its caller: without memory or a thread the event is lost.
    }
}

void ReliabilityWriter::drain(std::chrono::milliseconds bound) noexcept
{
    std::thread worker;
    {
        std::lock_guard guard(_lock);
        if (_drained)
            return;
        _drained = true;
        _stopping = true;
        _upload_deadline = std::chrono::steady_clock::now() + bound;
        worker = std::move(_worker);
        _wake.notify_one();
    }
    if (worker.joinable())
        worker.join();
}

void ReliabilityWriter::_run()
{
    std::unique_lock guard(_lock);
    for (;;) {
        _wake.wait(guard, [this] { return _stopping || !_queue.empty(); });
        if (_queue.empty())
            return;
        // Every waiting line is written before any upload, so a slow service never holds the local log back.
        std::deque<Item> batch;
        batch.swap(_queue);
        guard.unlock();
        for (const Item &item : batch) {
            try {
                _append(item.event);
            } catch (...) {
                // A lost local line must not stop the upload.
            }
        }
        for (const Item &item : batch) {
            if (!item.send_remote)
                continue;
            {
                std::lock_guard deadline_guard(_lock);
                if (std::chrono::steady_clock::now() >= _upload_deadline)
                    break;
            }
            try {
                _upload(item.event);
            } catch (...) {
                // An upload that fails loses the event remotely; there is no retry.
            }
        }
        guard.lock();
    }
}

} // namespace murmex::service
