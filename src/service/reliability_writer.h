#pragma once

#include "service/response_parsing.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// The one worker that writes reliability events: a first-in-first-out queue, so the local log holds the events in
// the order they were handed over, each line written whole by a single writer; uploads follow the local lines.
namespace murmex::service
{

class ReliabilityWriter
{
public:
    using Append = std::function<void(const Json &event)>;
    using Upload = std::function<void(const Json &event)>;

    ReliabilityWriter(Append append, Upload upload);
    // Drains within the default bound.
    ~ReliabilityWriter();
    ReliabilityWriter(const ReliabilityWriter &) = delete;
    ReliabilityWriter &operator=(const ReliabilityWriter &) = delete;

    // Queues the event and returns at once; never throws. Events handed over after drain are dropped.
    void enqueue(const Json &event, bool send_remote) noexcept;
    // Writes every queued line, sends queued uploads while the bound lasts, then joins the worker. An upload in
    // flight ends within its own time limit. Later calls do nothing.
    void drain(std::chrono::milliseconds bound) noexcept;

    static constexpr std::chrono::milliseconds DRAIN_BOUND { 2000 };

private:
    struct Item {
        Json event;
        bool send_remote = false;
    };

    void _run();

    const Append _append;
    const Upload _upload;
    std::mutex _lock;
    std::condition_variable _wake;
    std::deque<Item> _queue;
    bool _stopping = false;
    bool _drained = false;
    std::chrono::steady_clock::time_point _upload_deadline = std::chrono::steady_clock::time_point::max();
    std::thread _worker;
};

} // namespace murmex::service
