#pragma once

#include "speech/audio_chunk_source.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace murmex::audio
{
class RecordingFileWriter;
}

namespace murmex::speech
{

// A Live session's audio for its whole length: one capture that runs on across the session's streams, written to
// the kept file as it comes, and the audio since the last text that arrived, which each new stream is sent first
// (faster than real time) so the words around a dropped connection are heard once. Thread-safe.
class LiveTake : public std::enable_shared_from_this<LiveTake>
{
public:
    // Makes the capture of "mic" or "system" at the take's rate and chunk length, 16-bit mono.
    using SourceFactory
        = std::function<std::unique_ptr<AudioChunkSource>(const QString &source, int sample_rate, int chunk_frames)>;

    // Without a factory the microphone and the system output are captured through their own layers.
    LiveTake(int sample_rate, int chunk_frames, SourceFactory factory = {});
    ~LiveTake();
    LiveTake(const LiveTake &) = delete;
    LiveTake &operator=(const LiveTake &) = delete;

    // Writes the take to a new owner-only file in `folder` from now on. False when that fails: the take then goes
    // on unkept.
    bool keep_in(const QString &folder);
    // Captures `source` from now on. A capture of that source that still runs goes on untouched; a failed one, or
    // one of another source, is replaced. May wait for the old capture to end (a chunk's length at most).
    void use_source(const QString &source);
    // The source a stream reads: the audio since the last text first, then the capture as it comes. It ends when
    // the capture ends (thrown when the capture failed), or at the stream's stop once what was captured by then has
    // gone out. The newest tap is the one whose position the next heard_text() marks.
    std::unique_ptr<AudioChunkSource> tap();
    // The stream's service sent text: the audio the newest tap handed over so far, but for what the service may
    // still be listening to, needs no second hearing.
    void heard_text();
    // Ends the capture and completes the kept file; later calls do nothing.
    void finish();

    // The kept file; empty when none is written.
    QString path() const;
    qint64 duration_ms() const;

private:
    class Tap;
    struct Chunk {
        qint64 start = 0; // first frame
        QByteArray pcm;
        qint64 end() const { return start + pcm.size() / 2; }
    };

    void _capture(const QString &source);
    void _captured(const QByteArray &pcm);
    void _end_capture();
    void _feed(unsigned long long tap, const std::atomic<bool> &stop, const AudioChunkSource::Deliver &deliver,
               const AudioChunkSource::Report &report);

    const int _sample_rate;
    const int _chunk_frames;
    SourceFactory _factory;

    // Guards the capture thread's start and end.
    std::mutex _control;
    std::thread _thread;
    std::atomic<bool> _stop_capture { false };
    // Used by the capture thread only, and by finish() once that thread is gone.
    std::unique_ptr<audio::RecordingFileWriter> _writer;
    bool _keeping = false;

    mutable std::mutex _lock;
    std::condition_variable _arrived;
    std::deque<Chunk> _chunks; // from the mark (or the backlog's limit) to the head
    qint64 _head = 0; // frames captured
    qint64 _mark = 0; // where a new stream starts
    qint64 _sent = 0; // frames the newest tap handed over
    unsigned long long _newest_tap = 0;
    QString _source;
    bool _capturing = false;
    bool _finished = false;
    QString _failure;
    QStringList _reports;
    QString _path;
};

} // namespace murmex::speech
