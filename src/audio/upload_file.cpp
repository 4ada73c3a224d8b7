/*
 * Maps upload formats to name endings and content types, reads a file's length from its container
 * fields, and writes a recording to a temporary file. The ending from upload_suffix() is the
 * shared key: it names the new file, and upload_format_of() later recognises the file by it.
 * write_upload() sends Opus and FLAC bytes through write_temporary_upload(), while WAV goes to its
 * own writer.
 */
#include "audio/upload_file.h"

#include "audio/audio_error.h"
#include "audio/flac_file.h"
#include "audio/ogg_opus_stream.h"
#include "audio/wav_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QtEndian>
#include <algorithm>
#include <cmath>

namespace murmex::audio
{

QString upload_suffix(UploadFormat format)
{
    switch (format) {
    case UploadFormat::opus:
        return QStringLiteral("ogg");
    case UploadFormat::flac:
        return QStringLiteral("flac");
    case UploadFormat::wav:
        break;
    }
    return QStringLiteral("wav");
}

QByteArray upload_content_type(UploadFormat format)
{
    return "audio/" + upload_suffix(format).toLatin1();
}

std::optional<UploadFormat> upload_format_of(const QString &path)
{
    // Only the last ending counts, in either case: "a.wav.FLAC" is FLAC.
    const QString suffix = QFileInfo(path).suffix().toLower();
    for (UploadFormat format : { UploadFormat::opus, UploadFormat::flac, UploadFormat::wav })
        if (suffix == upload_suffix(format))
            return format;
    return std::nullopt;
}

std::optional<double> upload_duration_seconds(const QString &path)
{
    const std::optional<UploadFormat> format = upload_format_of(path);
    if (!format || *format == UploadFormat::wav)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    if (*format == UploadFormat::flac) {
        // STREAMINFO, always the first block: 20 bits of rate, 3 of channels, 5 of depth, 36 of samples.
        const QByteArray head = file.read(26);
        if (head.size() < 26 || !head.startsWith("fLaC"))
            return std::nullopt;
        // The eight bytes start at 18: 4 of "fLaC", 4 of block header and 10 of block and frame
        // sizes come before them. Shifting by 44 (3 + 5 + 36) leaves the rate, and the mask keeps
        // the low 36 bits.
        const auto bits = qFromBigEndian<quint64>(head.constData() + 18);
        const auto rate = static_cast<double>(bits >> 44);
        const auto samples = static_cast<double>(bits & 0xFFFFFFFFFull);
        return rate > 0 ? std::optional(samples / rate) : std::nullopt;
    }
    // The last page's granule position, less the pre-skip, counts the samples at 48 kHz.
    const QByteArray bytes = file.readAll();
    const qsizetype head = bytes.indexOf("OpusHead");
    const qsizetype last_page = bytes.lastIndexOf("OggS");
    // The pre-skip lies at bytes 10 and 11 of OpusHead and the granule position at bytes 6 to 13
    // of a page header, so 12 and 14 bytes must be present before they are read.
    if (head < 0 || head + 12 > bytes.size() || last_page < 0 || last_page + 14 > bytes.size())
        return std::nullopt;
    const auto pre_skip = qFromLittleEndian<quint16>(bytes.constData() + head + 10);
    const auto granule = qFromLittleEndian<qint64>(bytes.constData() + last_page + 6);
    // A pre-skip of 312 and a last granule of 48312 give 48000 samples, which is 1 second.
    return granule >= pre_skip ? std::optional(static_cast<double>(granule - pre_skip) / 48000.0) : std::nullopt;
}

std::optional<UploadFormat> fallback_after(UploadFormat format)
{
    if (format == UploadFormat::opus)
        return UploadFormat::flac;
    if (format == UploadFormat::flac)
        return UploadFormat::wav;
    return std::nullopt;
}

float peak_of(const std::vector<AudioBuffer> &blocks, std::size_t first, std::size_t last)
{
    float peak = 0.0f;
    std::size_t frame = 0;
    for (const AudioBuffer &block : blocks) {
        // At least one channel, so that the average below never divides by zero.
        const auto channels = static_cast<std::size_t>(std::max(1, block.channels));
        const std::size_t frames = block.frames();
        // Clamping turns the range into positions within this block, and into an empty loop for a
        // block outside it. With blocks of 100 frames and the range [150, 250), the first block
        // gives 100 to 100, the second 50 to 100 and the third 0 to 50.
        const std::size_t from = std::clamp(first, frame, frame + frames) - frame;
        const std::size_t to = std::clamp(last, frame, frame + frames) - frame;
        for (std::size_t i = from; i < to; ++i) {
            float sum = 0.0f;
            for (std::size_t channel = 0; channel < channels; ++channel)
                sum += block.samples[i * channels + channel];
            peak = std::max(peak, std::fabs(sum / static_cast<float>(channels)));
        }
        frame += frames;
    }
    return peak;
}

QString write_temporary_upload(const QByteArray &bytes, UploadFormat format)
{
    QTemporaryFile file(QDir(QDir::tempPath()).filePath(QStringLiteral("voxtral_XXXXXX.") + upload_suffix(format)));
    // Until the bytes are flushed the file deletes itself, so both throws below leave nothing
    // behind.
    file.setAutoRemove(true);
    if (!file.open())
        throw AudioError(QStringLiteral("Could not create the recording file: %1").arg(file.errorString()));
    // Writes are buffered, so a full disk may show only at the flush.
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw AudioError(QStringLiteral("Could not write the recording file: %1").arg(file.errorString()));
    file.setAutoRemove(false);
    const QString path = file.fileName();
    file.close();
    return path;
}

QString write_upload(UploadFormat format, const std::vector<AudioBuffer> &blocks, std::size_t first, std::size_t last,
                     long long sample_rate)
{
    switch (format) {
    case UploadFormat::opus: {
        OggOpusStream stream(sample_rate);
        // Blocks outside the range are encoded too; file() then receives the range, with the peak
        // of that stretch alone.
        for (const AudioBuffer &block : blocks)
            stream.append(block);
        return write_temporary_upload(stream.file(first, last, peak_of(blocks, first, last)), format);
    }
    case UploadFormat::flac:
        return write_temporary_upload(flac_bytes(blocks, first, last, sample_rate), format);
    case UploadFormat::wav:
        // WAV needs no peak here: its writer measures the stretch itself.
        break;
    }
    return write_temporary_wav(blocks, first, last, sample_rate);
}

} // namespace murmex::audio
