/*
 * Converts float blocks to 16-bit samples, or takes ready PCM, and gathers them in memory until a
 * second of audio or a flush sends them to a new WAV file. Appends do nothing until open() has
 * succeeded. One counter holds the frames appended and another those known to be in the file; the
 * gap between them is the pending data. A failed write throws, or after hold_on_failure() freezes
 * the file at its last whole write while the pending data keeps growing.
 */
#include "audio/recording_file_writer.h"

#include "audio/audio_error.h"
#include "audio/wav_file.h"
#include "platform/file_status.h"

#include <QDateTime>
#include <QDir>
#include <QRandomGenerator>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <limits>

namespace murmex::audio
{

namespace
{

// The samples start at this offset. _fail() works out where to cut the file from it, so it has to
// equal the length of what wav_header() returns.
constexpr qint64 HEADER_SIZE = 44;
constexpr double FULL_SCALE = 32767.0;

std::int16_t pcm16_of(double sample)
{
    return static_cast<std::int16_t>(std::lrint(std::clamp(sample, -1.0, 1.0) * FULL_SCALE));
}

QString new_file_name()
{
    return QStringLiteral("recording-%1-%2.wav")
        .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss")))
        .arg(QRandomGenerator::global()->generate() & 0xffffff, 6, 16, QLatin1Char('0'));
}

} // namespace

RecordingFileWriter::RecordingFileWriter(long long sample_rate, int channels)
    : _sample_rate(sample_rate)
    , _channels(std::max(1, channels))
{
}

RecordingFileWriter::~RecordingFileWriter()
{
    // An exception leaving a destructor would end the program, so an AudioError from the last
    // flush stops here.
    try {
        finish();
    } catch (const AudioError &) {
        // What reached the file stays readable; the owner learnt of the failure from the append that hit it.
    }
}

void RecordingFileWriter::open(const QString &folder)
{
    const QDir dir(folder);
    if (!dir.exists()) {
        if (!QDir().mkpath(folder))
            throw AudioError(QStringLiteral("Could not create the folder for recordings: %1").arg(folder));
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // NewOnly refuses a name that already exists, so each further attempt draws a new random
    // suffix. After eight failures the last error is reported.
    for (int attempt = 0; attempt < 8 && !_file.isOpen(); ++attempt) {
        _file.setFileName(dir.filePath(new_file_name()));
        // Unbuffered, so a write the disk refuses fails where it is made and what it wrote is known.
        _file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered,
                   QFile::ReadOwner | QFile::WriteOwner);
    }
    if (!_file.isOpen())
        throw AudioError(QStringLiteral("Could not create the recording file: %1").arg(_file.errorString()));
    // The header states 0 frames until the first flush; RecordingFileReader takes a data size of 0
    // to mean that the samples run to the end of the file.
    const QByteArray header = wav_header(0, _channels, _sample_rate);
    if (_file.write(header) != header.size())
        throw AudioError(QStringLiteral("Could not write the recording file: %1").arg(_file.errorString()));
}

void RecordingFileWriter::append(const AudioBuffer &block)
{
    if (!_file.isOpen() || block.channels < 1)
        return;
    const std::size_t frames = block.frames();
    const auto from = static_cast<std::size_t>(block.channels);
    const auto to = static_cast<std::size_t>(_channels);
    // WAV sizes are 32-bit; mono at 16,000 Hz reaches the limit after about 37 hours. The check
    // runs before anything is changed, so a refused block leaves the counters and pending data as
    // they were. It throws even under hold_on_failure().
    const qint64 bytes = qint64(_frames + frames) * qint64(to) * 2;
    if (bytes > qint64(std::numeric_limits<std::uint32_t>::max()) - HEADER_SIZE)
        throw AudioError(QStringLiteral("The recording is too long to be saved as a WAV file."));

    const qsizetype start = _pending.size();
    _pending.resize(start + qsizetype(frames * to * 2));
    char *out = _pending.data() + start;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const float *in = block.samples.data() + frame * from;
        for (std::size_t channel = 0; channel < to; ++channel) {
            double value = 0;
            // Only a mono file gets the average of the channels. Otherwise channels are matched by
            // index, and the last one is repeated when the block has too few: a mono block fills
            // both sides of a stereo file.
            if (to == 1 && from > 1) {
                for (std::size_t c = 0; c < from; ++c)
                    value += in[c];
                value /= double(from);
            } else {
                value = in[std::min(channel, from - 1)];
            }
            qToLittleEndian(pcm16_of(value), out);
            out += 2;
        }
    }
    _frames += frames;
    if (_frames - _written_frames >= std::size_t(_sample_rate))
        _write_pending();
}

void RecordingFileWriter::append_pcm16(const QByteArray &pcm)
{
    if (!_file.isOpen())
        return;
    const std::size_t frame_bytes = std::size_t(_channels) * 2;
    // Bytes after the last whole frame are dropped: 7 bytes of stereo store one frame of 4 bytes.
    const std::size_t frames = std::size_t(pcm.size()) / frame_bytes;
    if (qint64(_frames + frames) * qint64(frame_bytes)
        > qint64(std::numeric_limits<std::uint32_t>::max()) - HEADER_SIZE)
        throw AudioError(QStringLiteral("The recording is too long to be saved as a WAV file."));
    _pending.append(pcm.constData(), qsizetype(frames * frame_bytes));
    _frames += frames;
    if (_frames - _written_frames >= std::size_t(_sample_rate))
        _write_pending();
}

void RecordingFileWriter::_write_pending()
{
    // After a failure nothing more is written, even if space returns, so the pending data stays
    // the unbroken continuation of what the file holds.
    if (_pending.isEmpty() || _failed)
        return;
    if (_file.write(_pending) != _pending.size())
        return _fail(QStringLiteral("Could not write the recording file: %1").arg(_file.errorString()));
    // Both change only after a complete write, so _written_frames marks a point the file can be
    // cut back to.
    _pending.clear();
    _written_frames = _frames;
}

void RecordingFileWriter::_fail(const QString &error)
{
    if (!_hold)
        throw AudioError(error);
    _failed = true;
    _error = error;
    // A write cut short left part of the pending data in the file; the file keeps only whole writes.
    const qint64 end = HEADER_SIZE + qint64(_written_frames) * _channels * 2;
    // With 32,000 mono frames written, the cut falls at 44 + 64,000 = 64,044 bytes.
    _file.resize(end);
    _file.seek(end);
}

void RecordingFileWriter::flush()
{
    if (!_file.isOpen())
        return;
    // Under hold_on_failure() this can return with data still pending. The header counts only the
    // written frames, so it still matches the file.
    _write_pending();
    // The header is rewritten in place, so the file is a complete WAV after every flush.
    const QByteArray header = wav_header(_written_frames, _channels, _sample_rate);
    // The next batch has to continue after the samples, not after the header rewritten at the
    // start.
    const qint64 end = _file.pos();
    if (!_file.seek(0) || _file.write(header) != header.size() || !_file.seek(end) || !_file.flush()) {
        // The first failure has already been recorded and the file cut back, so its error is kept.
        if (_failed)
            return;
        return _fail(QStringLiteral("Could not write the recording file: %1").arg(_file.errorString()));
    }
    platform::sync_file_data(_file.handle());
}

void RecordingFileWriter::hold_on_failure()
{
    _hold = true;
}

bool RecordingFileWriter::failed() const
{
    return _failed;
}

QString RecordingFileWriter::error() const
{
    return _error;
}

QByteArray RecordingFileWriter::unwritten() const
{
    return _pending;
}

QString RecordingFileWriter::finish()
{
    if (!_finished && _file.isOpen()) {
        _finished = true;
        try {
            flush();
        } catch (const AudioError &) {
            // With the file closed and _finished set, the destructor's own finish() does not try
            // the flush again.
            _file.close();
            throw;
        }
        _file.close();
    }
    return _file.fileName();
}

QString RecordingFileWriter::path() const
{
    return _file.fileName();
}

// Includes frames still pending or held in memory, so it can exceed what the file contains.
std::size_t RecordingFileWriter::frames() const
{
    return _frames;
}

long long RecordingFileWriter::sample_rate() const
{
    return _sample_rate;
}

int RecordingFileWriter::channels() const
{
    return _channels;
}

} // namespace murmex::audio
