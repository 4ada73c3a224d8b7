#pragma once

#include "audio/audio_buffer.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace murmex::audio
{

// Writes a recording to disk while it is captured, so a long take does not live in memory and a crash or a kill
// leaves the audio up to the last flush: a 16-bit PCM WAV file, owner-only, whose header sizes are brought up to
// date at every flush. Samples are stored as captured (clipped to full scale, not normalised). Use from one
// thread, never from an audio callback.
class RecordingFileWriter
{
public:
    RecordingFileWriter(long long sample_rate, int channels);
    ~RecordingFileWriter();
    RecordingFileWriter(const RecordingFileWriter &) = delete;
    RecordingFileWriter &operator=(const RecordingFileWriter &) = delete;

    // Creates a new "recording-*.wav" in the folder (made owner-only when it is created) and writes the header.
    // Throws AudioError.
    void open(const QString &folder);
    // Blocks with another channel count are mixed to mono or have their first channels taken. Data reaches the
    // file at least every second of audio. Throws AudioError when the file cannot take it.
    void append(const AudioBuffer &block);
    // Interleaved 16-bit little-endian PCM with the writer's channel count, stored as it is.
    void append_pcm16(const QByteArray &pcm);
    // Everything appended is in the file, its header says so, and the system has been asked to put it on disk.
    void flush();
    // Flushes and closes; returns the path. Later calls return the same path.
    QString finish();

    // From now on a write the file cannot take (a full disk) throws nothing: the file is cut back to its last whole
    // write, and that write's data and everything appended after it are held in memory instead (unwritten()).
    void hold_on_failure();
    bool failed() const;
    // Why the file stopped taking data; empty while it takes it.
    QString error() const;
    // The frames appended but not in the file, as interleaved 16-bit little-endian PCM.
    QByteArray unwritten() const;

    QString path() const;
    std::size_t frames() const;
    long long sample_rate() const;
    int channels() const;

private:
    void _write_pending();
    // Throws, or under hold_on_failure() cuts the file back and holds what is pending.
    void _fail(const QString &error);

    long long _sample_rate;
    int _channels;
    QFile _file;
    QByteArray _pending;
    std::size_t _frames = 0;
    std::size_t _written_frames = 0;
    bool _finished = false;
    bool _hold = false;
    bool _failed = false;
    QString _error;
};

} // namespace murmex::audio
