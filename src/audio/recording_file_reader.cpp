/*
 * Walks the RIFF chunks of a WAV file up to its samples, then hands those out as float blocks. A
 * successful open() has to come first, since it sets the channel count, data offset and frame
 * count that read() and rewind() depend on. The frame position kept here advances together with
 * the file's own offset, and rewind() resets both.
 */
#include "audio/recording_file_reader.h"

#include <QtEndian>
#include <vector>

namespace murmex::audio
{

namespace
{

// The same scale as the writer's, so a stored 32767 reads back as exactly 1.0 and -32767 as -1.0.
constexpr double FULL_SCALE = 32767.0;
constexpr qint64 MAX_SKIPPED_CHUNK = 1 << 20;

} // namespace

bool RecordingFileReader::open(const QString &path)
{
    _file.close();
    _file.setFileName(path);
    _position = 0;
    if (!_file.open(QIODevice::ReadOnly)) {
        _error = _file.errorString();
        return false;
    }
    // Closing the file makes a later read() return an empty block and rewind() return false.
    const auto fail = [this](const char *why) {
        _error = QString::fromLatin1(why);
        _file.close();
        return false;
    };
    const QByteArray riff = _file.read(12);
    if (riff.size() < 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE")
        return fail("not a WAV file");

    bool format_seen = false;
    while (true) {
        const QByteArray chunk = _file.read(8);
        if (chunk.size() < 8)
            return fail("the file has no audio data");
        const QByteArray id = chunk.left(4);
        const quint32 size = qFromLittleEndian<quint32>(chunk.constData() + 4);
        if (id == "fmt ") {
            // Extended format chunks are longer than 16 bytes; they are read whole so that the
            // next chunk header lines up, but only the first 16 bytes are used.
            const QByteArray format = _file.read(qint64(size));
            if (size < 16 || format.size() < 16)
                return fail("the WAV format chunk is cut short");
            const auto tag = qFromLittleEndian<quint16>(format.constData());
            _channels = qFromLittleEndian<quint16>(format.constData() + 2);
            _sample_rate = qFromLittleEndian<quint32>(format.constData() + 4);
            const auto bits = qFromLittleEndian<quint16>(format.constData() + 14);
            if (tag != 1 || bits != 16 || _channels < 1 || _sample_rate < 1)
                return fail("the WAV file is not 16-bit PCM");
            format_seen = true;
            // RIFF pads a chunk of odd size with one byte that its size does not count.
            if (size % 2)
                _file.skip(1);
        } else if (id == "data") {
            if (!format_seen)
                return fail("the WAV data comes before its format");
            _data_start = _file.pos();
            // A header never fixed up says 0 (or anything past the end): the data runs to the end of the file.
            const qint64 available = _file.size() - _data_start;
            const qint64 stated = size == 0 ? available : std::min<qint64>(size, available);
            // The division drops a frame cut off at the end: 1,003 bytes of stereo give 250
            // frames.
            _frames = std::size_t(stated / (2 * _channels));
            return true;
        } else {
            if (qint64(size) > MAX_SKIPPED_CHUNK || !_file.skip(qint64(size) + (size % 2)))
                return fail("the WAV file has no readable audio data");
        }
    }
}

QString RecordingFileReader::error() const
{
    return _error;
}

long long RecordingFileReader::sample_rate() const
{
    return _sample_rate;
}

int RecordingFileReader::channels() const
{
    return _channels;
}

std::size_t RecordingFileReader::frames() const
{
    return _frames;
}

AudioBuffer RecordingFileReader::read(std::size_t max_frames)
{
    // Even an empty block has a channel count of at least 1, also before any open().
    AudioBuffer block { {}, std::max(1, _channels) };
    if (!_file.isOpen() || _position >= _frames)
        return block;
    const std::size_t frames = std::min(max_frames, _frames - _position);
    const auto samples = frames * std::size_t(_channels);
    const QByteArray bytes = _file.read(qint64(samples * 2));
    // Rounded down to whole frames: 10 bytes of stereo are 5 samples, of which 4 are kept.
    const auto got = std::size_t(bytes.size()) / 2 / std::size_t(_channels) * std::size_t(_channels);
    block.samples.resize(got);
    for (std::size_t i = 0; i < got; ++i)
        block.samples[i] = float(double(qFromLittleEndian<qint16>(bytes.constData() + 2 * i)) / FULL_SCALE);
    _position += got / std::size_t(_channels);
    // The file turned out shorter than open() measured; jumping to the end makes the next read()
    // return an empty block.
    if (got < samples)
        _position = _frames;
    return block;
}

bool RecordingFileReader::rewind()
{
    _position = 0;
    return _file.isOpen() && _file.seek(_data_start);
}

} // namespace murmex::audio
