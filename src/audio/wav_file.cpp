/*
 * Turns float recordings into peak-normalised 16-bit WAV files and clears old upload files out of
 * a folder. A recording is walked twice: the first pass finds the sample count and the peak, which
 * the header and the scaling need, and the second converts and writes. The overload for blocks
 * only wraps for_each_part() as such a walk. pcm16_of() and divisor_for() hold the scaling rule
 * for both the in-memory and the file conversion.
 */
#include "audio/wav_file.h"

#include "audio/audio_error.h"
#include "platform/file_status.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <limits>

namespace murmex::audio
{

namespace
{

constexpr int HEADER_SIZE = 44;

bool owned_by_this_account(const QFileInfo &info)
{
    const auto account = platform::file_owner_id();
    // Where the platform gives no owner id, every file counts as owned.
    return !account || info.ownerId() == *account;
}
constexpr double FULL_SCALE = 32767.0;

void append_u32(QByteArray &bytes, std::uint32_t value)
{
    char raw[4];
    qToLittleEndian(value, raw);
    bytes.append(raw, 4);
}

void append_u16(QByteArray &bytes, std::uint16_t value)
{
    char raw[2];
    qToLittleEndian(value, raw);
    bytes.append(raw, 2);
}

// Calls `each` with the samples of every block that lie in frames [first, last), counted across the blocks.
template<typename Each>
void for_each_part(const std::vector<AudioBuffer> &blocks, std::size_t first, std::size_t last, Each &&each)
{
    std::size_t frame = 0;
    for (const AudioBuffer &block : blocks) {
        const std::size_t frames = block.frames();
        const auto channels = static_cast<std::size_t>(block.channels);
        // Clamps the range to this block and makes it relative to its start. For [150, 250) over
        // blocks of 100 frames, the second block passes frames 50 to 100 and the third 0 to 50;
        // the first is skipped.
        const std::size_t from = std::min(std::max(first, frame), frame + frames) - frame;
        const std::size_t to = std::min(std::max(last, frame), frame + frames) - frame;
        if (to > from)
            each(block.samples.data() + from * channels, (to - from) * channels);
        frame += frames;
    }
}

} // namespace

// The divisor must be at least the sample's absolute value, or the result leaves the 16-bit range.
// With a divisor of 0.5, 0.25 gives 16383.5 and so 16383, and -0.25 gives -16383.
std::int16_t pcm16_of(float sample, double divisor)
{
    // Dividing first keeps the loudest sample at exactly 1.0, so it lands on +/-32767 rather than one below.
    return static_cast<std::int16_t>(std::trunc(static_cast<double>(sample) / divisor * FULL_SCALE));
}

double divisor_for(double peak)
{
    // Silence divides by 1 instead of 0, so its samples stay zero.
    return peak > 0.0 ? peak : 1.0;
}

std::vector<std::int16_t> to_pcm16(const AudioBuffer &audio)
{
    double peak = 0.0;
    for (float sample : audio.samples)
        peak = std::max(peak, std::fabs(static_cast<double>(sample)));
    const double divisor = divisor_for(peak);
    std::vector<std::int16_t> pcm(audio.samples.size());
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = pcm16_of(audio.samples[i], divisor);
    return pcm;
}

QByteArray wav_header(std::size_t frames, int channels, long long sample_rate)
{
    // The size is cut to 32 bits without a check, so the caller must rule out longer data first,
    // as write_temporary_wav() does. 100 stereo frames take 100 * 2 * 2 = 400 bytes.
    const auto data_size = static_cast<std::uint32_t>(frames * static_cast<std::size_t>(channels) * 2);
    QByteArray header;
    header.reserve(HEADER_SIZE);
    header.append("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 400 bytes of data give 436.
    append_u32(header, data_size + HEADER_SIZE - 8);
    header.append("WAVE", 4);
    header.append("fmt ", 4);
    append_u32(header, 16);
    // Format tag 1 is uncompressed integer PCM; the 16 before it is the length of this chunk.
    append_u16(header, 1);
    append_u16(header, static_cast<std::uint16_t>(channels));
    append_u32(header, static_cast<std::uint32_t>(sample_rate));
    // Bytes per second, then bytes per frame: 16000 Hz mono gives 32000 and 2.
    append_u32(header, static_cast<std::uint32_t>(sample_rate * channels * 2));
    append_u16(header, static_cast<std::uint16_t>(channels * 2));
    append_u16(header, 16);
    header.append("data", 4);
    append_u32(header, data_size);
    return header;
}

QString write_temporary_wav(const std::vector<AudioBuffer> &blocks, std::size_t first, std::size_t last,
                            long long sample_rate)
{
    // The first block's channel count goes into the header for the whole recording, so all blocks
    // must share it. Without blocks the file holds a header and no samples.
    const int channels = blocks.empty() ? 1 : blocks.front().channels;
    return write_temporary_wav([&](const auto &each) { for_each_part(blocks, first, last, each); }, channels,
                               sample_rate);
}

// `channels` must be at least 1, since the sample count is divided by it. Both walks must deliver
// the same samples: the header and the divisor come from the first and are not corrected
// afterwards.
QString write_temporary_wav(const SampleWalk &walk, int channels, long long sample_rate)
{
    std::size_t count = 0;
    double peak = 0.0;
    walk([&](const float *samples, std::size_t size) {
        count += size;
        for (std::size_t i = 0; i < size; ++i)
            peak = std::max(peak, std::fabs(static_cast<double>(samples[i])));
    });
    // Checked before the file is created, with room for the header, so that both 32-bit sizes in
    // it fit.
    if (static_cast<unsigned long long>(count) * 2 > std::numeric_limits<std::uint32_t>::max() - HEADER_SIZE)
        throw AudioError(QStringLiteral("The recording is too long to be saved as a WAV file."));

    QTemporaryFile file(QDir(QDir::tempPath()).filePath(QStringLiteral("voxtral_XXXXXX.wav")));
    file.setAutoRemove(true);
    if (!file.open())
        throw AudioError(QStringLiteral("Could not create the recording file: %1").arg(file.errorString()));

    const QByteArray header = wav_header(count / static_cast<std::size_t>(channels), channels, sample_rate);
    bool written = file.write(header) == header.size();
    // Converted a piece at a time, so the file never needs a second copy of the whole recording in memory.
    const double divisor = divisor_for(peak);
    std::vector<std::int16_t> piece;
    walk([&](const float *samples, std::size_t size) {
        piece.resize(size);
        for (std::size_t i = 0; i < size; ++i)
            piece[i] = qToLittleEndian(pcm16_of(samples[i], divisor));
        const auto bytes = static_cast<qint64>(size * 2);
        // After one failed write the flag stays false and skips the remaining writes, though the
        // walk itself runs on.
        written = written && file.write(reinterpret_cast<const char *>(piece.data()), bytes) == bytes;
    });
    if (!written || !file.flush())
        throw AudioError(QStringLiteral("Could not write the recording file: %1").arg(file.errorString()));

    // From here the file outlives this object, and the caller has to delete it.
    file.setAutoRemove(false);
    const QString path = file.fileName();
    file.close();
    return path;
}

int remove_stale_recordings(const QString &folder, double max_age_seconds)
{
    const QDir dir(folder.isEmpty() ? QDir::tempPath() : folder);
    // The age is judged by the last change: with 3600 seconds, a file written to within the past
    // hour stays.
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addMSecs(-static_cast<qint64>(max_age_seconds * 1000.0));
    int removed = 0;
    const auto found = dir.entryInfoList(
        { QStringLiteral("voxtral_*.wav"), QStringLiteral("voxtral_*.ogg"), QStringLiteral("voxtral_*.flac") },
        QDir::Files | QDir::Hidden);
    for (const QFileInfo &info : found) {
        // A link planted in a shared folder is never followed to a file elsewhere.
        if (info.isSymLink() || !owned_by_this_account(info))
            continue;
        // A file that cannot be removed is passed over and not counted.
        if (info.lastModified().toUTC() < cutoff && QFile::remove(info.absoluteFilePath()))
            ++removed;
    }
    return removed;
}

} // namespace murmex::audio
