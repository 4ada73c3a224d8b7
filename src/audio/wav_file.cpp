#include "audio/wav_file.h"

#include "audio/audio_error.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <limits>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace murmex::audio
{

namespace
{

constexpr int HEADER_SIZE = 44;

bool owned_by_this_account(const QFileInfo &info)
{
#ifdef Q_OS_UNIX
    return info.ownerId() == ::getuid();
#else
    // Elsewhere the temporary folder is the account's own.
    Q_UNUSED(info);
    return true;
#endif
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

} // namespace

namespace
{

// `for_each_sample` walks the samples to convert, twice: once for the peak, once to convert.
template<typename ForEachSample>
std::vector<std::int16_t> normalised_pcm16(std::size_t count, ForEachSample &&for_each_sample)
{
    double peak = 0.0;
    for_each_sample([&](float sample) { peak = std::max(peak, std::fabs(static_cast<double>(sample))); });
    const double divisor = peak > 0.0 ? peak : 1.0;
    std::vector<std::int16_t> pcm;
    pcm.reserve(count);
    // Dividing first keeps the loudest sample at exactly 1.0, so it lands on +/-32767 rather than one below.
    for_each_sample([&](float sample) {
        pcm.push_back(static_cast<std::int16_t>(std::trunc(static_cast<double>(sample) / divisor * FULL_SCALE)));
    });
    return pcm;
}

} // namespace

std::vector<std::int16_t> to_pcm16(const AudioBuffer &audio)
{
    return normalised_pcm16(audio.samples.size(), [&](auto &&each) {
        for (float sample : audio.samples)
            each(sample);
    });
}

std::vector<std::int16_t> to_pcm16(const std::vector<AudioBuffer> &blocks, std::size_t first, std::size_t last)
{
    // Calls `each` with every block and the part of it, in the block's own frames, that lies in [first, last).
    const auto for_each_part = [&](auto &&each) {
        std::size_t frame = 0;
        for (const AudioBuffer &block : blocks) {
            const std::size_t frames = block.frames();
            const std::size_t from = std::min(std::max(first, frame), frame + frames) - frame;
            const std::size_t to = std::min(std::max(last, frame), frame + frames) - frame;
            each(block, from, to);
            frame += frames;
        }
    };
    std::size_t count = 0;
    for_each_part([&](const AudioBuffer &block, std::size_t from, std::size_t to) {
        count += (to - from) * static_cast<std::size_t>(block.channels);
    });
    return normalised_pcm16(count, [&](auto &&each) {
        for_each_part([&](const AudioBuffer &block, std::size_t from, std::size_t to) {
            const auto channels = static_cast<std::size_t>(block.channels);
            for (std::size_t i = from * channels; i < to * channels; ++i)
                each(block.samples[i]);
        });
    });
}

QByteArray wav_header(std::size_t frames, int channels, long long sample_rate)
{
    const auto data_size = static_cast<std::uint32_t>(frames * static_cast<std::size_t>(channels) * 2);
    QByteArray header;
    header.reserve(HEADER_SIZE);
    header.append("RIFF", 4);
    append_u32(header, data_size + HEADER_SIZE - 8);
    header.append("WAVE", 4);
    header.append("fmt ", 4);
    append_u32(header, 16);
    append_u16(header, 1);
    append_u16(header, static_cast<std::uint16_t>(channels));
    append_u32(header, static_cast<std::uint32_t>(sample_rate));
    append_u32(header, static_cast<std::uint32_t>(sample_rate * channels * 2));
    append_u16(header, static_cast<std::uint16_t>(channels * 2));
    append_u16(header, 16);
    header.append("data", 4);
    append_u32(header, data_size);
    return header;
}

QString write_temporary_wav(const std::vector<std::int16_t> &samples, int channels, long long sample_rate)
{
    const auto data_size = static_cast<unsigned long long>(samples.size()) * 2;
    if (data_size > std::numeric_limits<std::uint32_t>::max() - HEADER_SIZE)
        throw AudioError(QStringLiteral("The recording is too long to be saved as a WAV file."));

    QTemporaryFile file(QDir(QDir::tempPath()).filePath(QStringLiteral("voxtral_XXXXXX.wav")));
    file.setAutoRemove(true);
    if (!file.open())
        throw AudioError(QStringLiteral("Could not create the recording file: %1").arg(file.errorString()));

    // A long recording's samples are written as they are on little-endian machines rather than copied.
    const char *body = reinterpret_cast<const char *>(samples.data());
    std::vector<std::int16_t> little_endian;
    if constexpr (Q_BYTE_ORDER != Q_LITTLE_ENDIAN) {
        little_endian.resize(samples.size());
        qToLittleEndian<std::int16_t>(samples.data(), static_cast<qsizetype>(samples.size()), little_endian.data());
        body = reinterpret_cast<const char *>(little_endian.data());
    }
    const QByteArray header = wav_header(samples.size() / static_cast<std::size_t>(channels), channels, sample_rate);
    const auto body_size = static_cast<qint64>(data_size);
    if (file.write(header) != header.size() || file.write(body, body_size) != body_size || !file.flush())
        throw AudioError(QStringLiteral("Could not write the recording file: %1").arg(file.errorString()));

    file.setAutoRemove(false);
    const QString path = file.fileName();
    file.close();
    return path;
}

int remove_stale_recordings(const QString &folder, double max_age_seconds)
{
    const QDir dir(folder.isEmpty() ? QDir::tempPath() : folder);
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addMSecs(-static_cast<qint64>(max_age_seconds * 1000.0));
    int removed = 0;
    const auto found = dir.entryInfoList({ QStringLiteral("voxtral_*.wav") }, QDir::Files | QDir::Hidden);
    for (const QFileInfo &info : found) {
        // A link planted in a shared folder is never followed to a file elsewhere.
        if (info.isSymLink() || !owned_by_this_account(info))
            continue;
        if (info.lastModified().toUTC() < cutoff && QFile::remove(info.absoluteFilePath()))
            ++removed;
    }
    return removed;
}

} // namespace murmex::audio
