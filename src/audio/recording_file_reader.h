#pragma once

#include "audio/audio_buffer.h"

#include <QFile>
#include <QString>

namespace murmex::audio
{

// Reads a 16-bit PCM WAV file a block at a time. A file whose writer never fixed up its header sizes (a crash or a
// kill during the recording) is read up to its last whole frame.
class RecordingFileReader
{
public:
    // False (error() says why) when the file is missing or is not 16-bit PCM WAV.
    bool open(const QString &path);
    QString error() const;

    long long sample_rate() const;
    int channels() const;
    std::size_t frames() const;

    // The next block of at most `max_frames` frames, samples from -1.0 to 1.0; empty at the end.
    AudioBuffer read(std::size_t max_frames);
    // Back to the first frame.
    bool rewind();

private:
    QFile _file;
    QString _error;
    long long _sample_rate = 0;
    int _channels = 0;
    qint64 _data_start = 0;
    std::size_t _frames = 0;
    std::size_t _position = 0;
};

} // namespace murmex::audio
