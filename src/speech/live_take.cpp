#include "speech/live_take.h"

#include "audio/audio_error.h"
#include "audio/recording_file_writer.h"
#include "platform/system_audio_layer.h"
#include "speech/microphone_source.h"
#include "speech/system_source.h"

#include <QDebug>
#include <algorithm>
#include <chrono>
#include <optional>

namespace murmex::speech
{

namespace
{

// How much faster than real time a new stream is sent the audio it missed: it catches up within a fraction of the
// outage, and the service is not handed minutes of audio in one go.
constexpr int REPLAY_SPEEDUP = 4;
// The most audio kept for a new stream when no text arrives (long silence): two minutes, about 4 MB.
constexpr int BACKLOG_LIMIT_SEC = 120;
// How far the service's text trails the audio it has received: the default target delay of its realtime
// transcription, which the session leaves as it is. Text that arrives covers the audio up to about this much before
// what was sent by then.
constexpr int SERVICE_DELAY_MS = 480;
// How often a waiting tap looks at its stop flag.
constexpr auto STOP_CHECK = std::chrono::milliseconds(50);

std::unique_ptr<AudioChunkSource> own_source(const QString &source, int sample_rate, int chunk_frames)
{
    if (source == QLatin1String("mic"))
        return std::make_unique<MicrophoneSource>(sample_rate, chunk_frames);
    return std::make_unique<SystemSource>(platform::system_audio_layer(), sample_rate, chunk_frames);
}

} // namespace

class LiveTake::Tap : public AudioChunkSource
{
public:
    Tap(std::shared_ptr<LiveTake> take, unsigned long long id)
        : _take(std::move(take))
        , _id(id)
    {
    }
    void run(const std::atomic<bool> &stop, const Deliver &deliver, const Report &report) override
    {
        _take->_feed(_id, stop, deliver, report);
    }

private:
    std::shared_ptr<LiveTake> _take;
    unsigned long long _id;
};

LiveTake::LiveTake(int sample_rate, int chunk_frames, SourceFactory factory)
    : _sample_rate(sample_rate)
    , _chunk_frames(std::max(1, chunk_frames))
    , _factory(factory ? std::move(factory) : SourceFactory(own_source))
{
}

LiveTake::~LiveTake()
{
    finish();
}

bool LiveTake::keep_in(const QString &folder)
{
    std::lock_guard control(_control);
    if (_writer || _finished)
        return false;
    auto writer = std::make_unique<audio::RecordingFileWriter>(_sample_rate, 1);
    try {
        writer->open(folder);
    } catch (const audio::AudioError &error) {
        qWarning().noquote() << "The Live recording cannot be kept:" << error.message();
        return false;
    }
    std::lock_guard guard(_lock);
    _path = writer->path();
    _writer = std::move(writer);
    _keeping = true;
    return true;
}

void LiveTake::use_source(const QString &source)
{
    std::lock_guard control(_control);
    {
        std::lock_guard guard(_lock);
        if (_finished || (_capturing && _source == source && _failure.isEmpty()))
            return;
    }
    _end_capture();
    {
        std::lock_guard guard(_lock);
        _source = source;
        _failure.clear();
        _reports.clear();
        _capturing = true;
    }
    _stop_capture = false;
    _thread = std::thread([this, source] { _capture(source); });
}

void LiveTake::_capture(const QString &source)
{
    QString failure;
    try {
        const std::unique_ptr<AudioChunkSource> capture = _factory(source, _sample_rate, _chunk_frames);
        capture->run(
            _stop_capture, [this](const QByteArray &pcm) { _captured(pcm); },
            [this](const QString &message) {
                std::lock_guard guard(_lock);
                _reports << message;
                _arrived.notify_all();
            });
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    std::lock_guard guard(_lock);
    _failure = failure;
    _capturing = false;
    _arrived.notify_all();
}

void LiveTake::_captured(const QByteArray &pcm)
{
    if (pcm.isEmpty())
        return;
    // The file first: what reaches a stream is on disk too, whatever becomes of the stream.
    if (_keeping) {
        try {
            _writer->append_pcm16(pcm);
        } catch (const audio::AudioError &error) {
            _keeping = false;
            qWarning().noquote() << "The Live recording could no longer be kept:" << error.message();
        }
    }
    std::lock_guard guard(_lock);
    _chunks.push_back({ _head, pcm });
    _head = _chunks.back().end();
    const qint64 limit = qint64(_sample_rate) * BACKLOG_LIMIT_SEC;
    while (_chunks.size() > 1 && _head - _chunks.front().end() >= limit)
        _chunks.pop_front();
    _arrived.notify_all();
}

void LiveTake::_end_capture()
{
    _stop_capture = true;
    if (_thread.joinable())
        _thread.join();
}

std::unique_ptr<AudioChunkSource> LiveTake::tap()
{
    std::lock_guard guard(_lock);
    _sent = _mark;
    return std::make_unique<Tap>(shared_from_this(), ++_newest_tap);
}

void LiveTake::heard_text()
{
    std::lock_guard guard(_lock);
    const qint64 heard = _sent - qint64(_sample_rate) * SERVICE_DELAY_MS / 1000;
    if (heard <= _mark)
        return;
    _mark = heard;
    while (!_chunks.empty() && _chunks.front().end() <= _mark)
        _chunks.pop_front();
}

void LiveTake::_feed(unsigned long long tap, const std::atomic<bool> &stop, const AudioChunkSource::Deliver &deliver,
                     const AudioChunkSource::Report &report)
{
    std::unique_lock guard(_lock);
    qint64 position = _mark;
    // At a stop, what was captured by then still goes out, at once.
    std::optional<qint64> stop_at;
    while (true) {
        if (stop && !stop_at)
            stop_at = _head;
        if (tap == _newest_tap && !_reports.isEmpty()) {
            const QStringList reports = std::exchange(_reports, {});
            guard.unlock();
            for (const QString &message : reports)
                report(message);
            guard.lock();
            continue;
        }
        if (stop_at && position >= *stop_at)
            return;
        const auto next = std::partition_point(_chunks.begin(), _chunks.end(),
                                               [position](const Chunk &chunk) { return chunk.end() <= position; });
        if (next != _chunks.end()) {
            const QByteArray pcm = next->pcm;
            position = next->end();
            if (tap == _newest_tap)
                _sent = position;
            const bool behind = position < _head;
            guard.unlock();
            deliver(pcm);
            if (behind && !stop)
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(qint64(_chunk_frames) * 1000 / _sample_rate / REPLAY_SPEEDUP));
            guard.lock();
            continue;
        }
        if (!_capturing) {
            if (!_failure.isEmpty())
                throw audio::AudioError(_failure);
            return;
        }
        _arrived.wait_for(guard, STOP_CHECK);
    }
}

void LiveTake::finish()
{
    std::lock_guard control(_control);
    {
        std::lock_guard guard(_lock);
        if (_finished)
            return;
    }
    _end_capture();
    if (_writer) {
        try {
            _writer->finish();
        } catch (const audio::AudioError &error) {
            qWarning().noquote() << "The Live recording could not be completed:" << error.message();
        }
    }
    std::lock_guard guard(_lock);
    _finished = true;
    _capturing = false;
    _arrived.notify_all();
}

QString LiveTake::path() const
{
    std::lock_guard guard(_lock);
    return _path;
}

qint64 LiveTake::duration_ms() const
{
    std::lock_guard guard(_lock);
    return _sample_rate > 0 ? _head * 1000 / _sample_rate : 0;
}

} // namespace murmex::speech
