/*
 * Feeds a stream encoder from a queue on a worker thread. One lock guards the queue, the flags and
 * the first error, and one condition variable wakes both sides. The stream itself is used without
 * the lock: by the worker while _busy is set, and by finish() once the queue is empty and _busy is
 * clear.
 */
#include "audio/upload_encoder.h"

#include "audio/audio_error.h"
#include "audio/ogg_opus_stream.h"
#include "audio/upload_file.h"

namespace murmex::audio
{

UploadEncoder::UploadEncoder(long long sample_rate)
    : _stream(std::make_unique<OggOpusStream>(sample_rate))
    , _worker([this] { _run(); })
{
}

UploadEncoder::~UploadEncoder()
{
    {
        std::lock_guard guard(_lock);
        _closing = true;
    }
    _changed.notify_all();
    // Blocks still queued are encoded before the join returns, because _run() leaves only on an
    // empty queue.
    _worker.join();
}

void UploadEncoder::append(AudioBuffer block)
{
    {
        std::lock_guard guard(_lock);
        if (_closing)
            return;
        _queue.push_back(std::move(block));
    }
    _changed.notify_all();
}

void UploadEncoder::_run()
{
    std::unique_lock guard(_lock);
    for (;;) {
        _changed.wait(guard, [&] { return _closing || !_queue.empty(); });
        if (_queue.empty())
            return;
        AudioBuffer block = std::move(_queue.front());
        _queue.pop_front();
        _busy = true;
        guard.unlock();
        std::optional<QString> error;
        try {
            _stream->append(block);
        } catch (const AudioError &failure) {
            error = failure.message();
        }
        guard.lock();
        _busy = false;
        // Only the first error is kept for finish() to throw; later blocks still go to the stream.
        if (error && !_error)
            _error = error;
        _changed.notify_all();
    }
}

QString UploadEncoder::finish(std::size_t first, std::size_t last, float peak)
{
    std::unique_lock guard(_lock);
    _changed.wait(guard, [&] { return _queue.empty() && !_busy; });
    _closing = true;
    _changed.notify_all();
    if (_error)
        throw AudioError(*_error);
    guard.unlock();
    return write_temporary_upload(_stream->file(first, last, peak), UploadFormat::opus);
}

} // namespace murmex::audio
