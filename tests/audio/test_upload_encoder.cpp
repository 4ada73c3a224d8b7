/*
 * Checks encoded uploads by decoding them and measuring the sound instead of comparing bytes. A
 * synthetic take of hiss, tone and hiss is built with the frame range to keep, written in the
 * chosen format, then decoded and tested for duration and for loudness in each section. The same
 * check runs on files encoded straight from the blocks and on files made again from an earlier
 * upload.
 */
#include "audio/silence_trim.h"
#include "audio/upload_encoder.h"
#include "audio/upload_file.h"
#include "audio/upload_reader.h"
#include "fakes/upload_audio.h"

#include <QFile>
#include <QTest>
#include <cmath>
#include <numbers>
#include <tuple>

using namespace murmex::audio;
using murmex::fakes::decode_upload;
using murmex::fakes::UploadAudio;

Q_DECLARE_METATYPE(murmex::config::UploadFormat)

namespace
{

constexpr double QUIET_SECONDS = 0.6;
constexpr double TONE_SECONDS = 1.0;

// A faint hiss, a second of a 440 Hz tone at a third of full scale, a faint hiss again: in capture blocks of 50 ms.
std::vector<AudioBuffer> take(long long rate, int channels)
{
    // 2.2 seconds in total: at 16 kHz 35200 frames, cut into 44 blocks of 800.
    const auto frames = static_cast<std::size_t>(double(rate) * (2 * QUIET_SECONDS + TONE_SECONDS));
    const auto block = static_cast<std::size_t>(rate / 20);
    std::vector<AudioBuffer> blocks;
    unsigned noise = 1;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        // Frame 0 also meets this condition, so a block exists before the first sample is added to
        // the back one.
        if (frame % block == 0)
            blocks.push_back({ {}, channels });
        const double t = double(frame) / double(rate);
        // A fixed seed and unsigned wrap-around give the same noise in every run. The 15 bits used
        // below are scaled to within 0.001 of zero.
        noise = noise * 1103515245u + 12345u;
        double value = (double((noise >> 16) & 0x7fff) / 32768.0 - 0.5) * 0.002;
        if (t >= QUIET_SECONDS && t < QUIET_SECONDS + TONE_SECONDS)
            value = 0.33 * std::sin(2 * std::numbers::pi * 440.0 * t);
        // All channels carry the same value, so mixing to mono does not change the level.
        for (int channel = 0; channel < channels; ++channel)
            blocks.back().samples.push_back(float(value));
    }
    return blocks;
}

// Deletes the file once its bytes are read, so anything that needs the path must run before this.
// A file that cannot be opened gives a default result.
UploadAudio decoded(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    file.remove();
    return decode_upload(bytes);
}

// A take with the frames to keep, counted across all blocks from first up to but not including
// last, so last - first is the kept length.
struct Take {
    std::vector<AudioBuffer> blocks;
    long long rate = 0;
    std::size_t first = 0, last = 0;
};

Take trimmed_take(long long rate, int channels, bool trim)
{
    Take made { take(rate, channels), rate };
    std::size_t frames = 0;
    for (const AudioBuffer &block : made.blocks)
        frames += block.frames();
    std::tie(made.first, made.last)
        = trim ? silence_trim_range(made.blocks, rate) : std::pair<std::size_t, std::size_t> { 0, frames };
    return made;
}

// Encoded as captured (Opus) or at once (the fallbacks).
QString upload_of(const Take &made, UploadFormat format)
{
    // Opus goes through the streaming encoder, which receives every block before it is told the
    // range and peak in finish. The other formats get the blocks and the range in one call.
    if (format != UploadFormat::opus)
        return write_upload(format, made.blocks, made.first, made.last, made.rate);
    UploadEncoder encoder(made.rate);
    for (const AudioBuffer &block : made.blocks)
        encoder.append(block);
    // The peak is measured over the kept frames alone, so a louder sound in a part that was cut
    // would not lower the gain.
    return encoder.finish(made.first, made.last, peak_of(made.blocks, made.first, made.last));
}

} // namespace

class TestUploadEncoder : public QObject
{
    Q_OBJECT

    // The file holds exactly the kept frames, peak-normalised: the tone stands where the trim put it, at full scale,
    // with quiet around it.
    void verify_holds_the_kept_audio(const QString &path, UploadFormat format, const Take &made)
    {
        QVERIFY(upload_format_of(path) == format);
        // Lengths are compared in seconds rather than frames, which still works when the file has
        // a different sample rate from the capture.
        const double kept = double(made.last - made.first) / double(made.rate);
        if (format != UploadFormat::wav)
            QVERIFY(std::abs(upload_duration_seconds(path).value_or(-1) - kept) < 0.001);
        const UploadAudio audio = decoded(path);
        QVERIFY2(audio.error.isEmpty(), qPrintable(audio.error));
        QCOMPARE(audio.format, format == UploadFormat::opus ? "opus" : upload_suffix(format).toLatin1());
        QVERIFY2(std::abs(audio.seconds() - kept) < 0.001,
                 qPrintable(QStringLiteral("%1 s decoded, %2 s kept").arg(audio.seconds()).arg(kept)));
        // Cutting the front moves the tone earlier: if the first 8000 frames at 16 kHz are cut, it
        // starts at 0.1 s instead of 0.6 s.
        const double tone_start = QUIET_SECONDS - double(made.first) / double(made.rate);
        const double tone_end = tone_start + TONE_SECONDS;
        // The 50 ms margins keep the edges of the tone, which a lossy codec may smear, out of the
        // measurement. At its captured level of 0.33 the tone would measure about 0.23, so passing
        // also proves the normalising.
        const double tone = audio.rms(tone_start + 0.05, tone_end - 0.05);
        QVERIFY2(tone > 0.6 && tone < 0.8, qPrintable(QString::number(tone))); // a full-scale sine: 0.707
        // Normalising raises the hiss about threefold, to roughly 0.003 at most, well below the
        // limit. A tone misplaced by more than the 30 ms margin would exceed it.
        QVERIFY2(audio.rms(0, tone_start - 0.03) < 0.02, qPrintable(QString::number(audio.rms(0, tone_start - 0.03))));
        QVERIFY2(audio.rms(tone_end + 0.03) < 0.02, qPrintable(QString::number(audio.rms(tone_end + 0.03))));
    }

private slots:
    void trimmed_take_decodes_to_the_kept_audio_data()
    {
        QTest::addColumn<UploadFormat>("format");
        QTest::addColumn<long long>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<bool>("trim");
        QTest::newRow("opus 16 kHz trimmed") << UploadFormat::opus << 16000LL << 1 << true;
        QTest::newRow("opus 16 kHz whole") << UploadFormat::opus << 16000LL << 1 << false;
        QTest::newRow("opus 48 kHz stereo trimmed") << UploadFormat::opus << 48000LL << 2 << true;
        // Opus has no 44.1 kHz mode, so this row covers the conversion to a rate it supports.
        QTest::newRow("opus 44.1 kHz resampled trimmed") << UploadFormat::opus << 44100LL << 1 << true;
        QTest::newRow("opus 8 kHz trimmed") << UploadFormat::opus << 8000LL << 1 << true;
        QTest::newRow("flac 16 kHz trimmed") << UploadFormat::flac << 16000LL << 1 << true;
        QTest::newRow("wav 16 kHz trimmed") << UploadFormat::wav << 16000LL << 1 << true;
    }

    void trimmed_take_decodes_to_the_kept_audio()
    {
        QFETCH(UploadFormat, format);
        QFETCH(long long, rate);
        QFETCH(int, channels);
        QFETCH(bool, trim);
        const Take made = trimmed_take(rate, channels, trim);
        // The trim must have cut something at both ends, or the trimmed rows would test nothing
        // more than the whole one. Multiplying by the first block's size gives the total because
        // the take divides into equal blocks.
        QVERIFY(!trim || (made.first > 0 && made.last < made.blocks.size() * made.blocks.front().frames()));
        verify_holds_the_kept_audio(upload_of(made, format), format, made);
    }

    void refused_upload_is_written_again_data()
    {
        QTest::addColumn<UploadFormat>("refused");
        QTest::addColumn<UploadFormat>("next");
        QTest::addColumn<long long>("rate");
        QTest::newRow("opus to flac") << UploadFormat::opus << UploadFormat::flac << 16000LL;
        QTest::newRow("opus to wav") << UploadFormat::opus << UploadFormat::wav << 16000LL;
        QTest::newRow("44.1 kHz opus to flac") << UploadFormat::opus << UploadFormat::flac << 44100LL;
        QTest::newRow("flac to wav") << UploadFormat::flac << UploadFormat::wav << 16000LL;
    }

    // Once the capture blocks are gone, a fallback file comes from the refused one and holds the same audio.
    void refused_upload_is_written_again()
    {
        QFETCH(UploadFormat, refused);
        QFETCH(UploadFormat, next);
        QFETCH(long long, rate);
        const Take made = trimmed_take(rate, 1, true);
        const QString path = upload_of(made, refused);
        // The refused file is the only source of the audio here, so it is removed after the new
        // one is written. The new file is deleted when the check decodes it.
        const QString again = reencode_upload(path, next);
        QFile::remove(path);
        // The range of the original take still applies: the second encoding must neither trim
        // again nor add padding.
        verify_holds_the_kept_audio(again, next, made);
    }
};

QTEST_GUILESS_MAIN(TestUploadEncoder)
#include "test_upload_encoder.moc"
