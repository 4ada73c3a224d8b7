/*
 * Checks the path from captured float blocks to a finished WAV upload, and the recorder's refusals
 * around it. Most tests build AudioBuffer blocks in memory, pass them through written, which
 * finishes the recording and returns its bytes, and decode those with samples_of for an exact
 * comparison. Expected values are worked out by hand, except for trimming, where the joined
 * recording is processed separately as a reference. Other tests use real files in temporary
 * folders, and the Recorder tests stop before any capture begins.
 */
#include "audio/recorder.h"
#include "audio/silence_trim.h"
#include "audio/wav_file.h"
#include "support/read_all.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <cmath>

using murmex::test_support::read_all;

using murmex::audio::AudioBuffer;
using murmex::audio::AudioError;
using murmex::audio::Recorder;
namespace audio = murmex::audio;

namespace
{

// Decodes what follows the 44-byte header as little-endian 16-bit samples, whatever the byte order
// of the host. The input must hold at least the header, because the length is converted to an
// unsigned count after the subtraction.
std::vector<std::int16_t> samples_of(const QByteArray &wav)
{
    std::vector<std::int16_t> samples(std::size_t(wav.size() - 44) / 2);
    qFromLittleEndian<std::int16_t>(wav.constData() + 44, qsizetype(samples.size()), samples.data());
    return samples;
}

// Writes the blocks the way stop does and hands back the file's bytes; the file is removed.
QByteArray written(const std::vector<AudioBuffer> &blocks, int channels, bool trim = false, int rate = 16000)
{
    // The finished recording comes back as a path, so the bytes have to be read before the file is
    // removed.
    const QString path = audio::_finish_recording(blocks, rate, channels, trim, "balanced");
    const QByteArray bytes = read_all(path);
    QFile::remove(path);
    return bytes;
}

} // namespace

class TestRecordingFile : public QObject
{
    Q_OBJECT

private slots:
    void header_is_canonical_pcm_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("rate");
        // The RIFF size is 36 plus the data size: 2a is 42 for 6 data bytes, and 30 is 48 for 12.
        // The byte rate is rate times channels times 2, so mono gives 32000 (007d0000) and stereo
        // 192000 (00ee0200). The frame size is 2 or 4 bytes.
        QTest::addColumn<QByteArray>("header");
        // 3 frames: data 6 bytes mono, 12 bytes stereo
        QTest::newRow("mono 16 kHz") << 1 << 16000
                                     << QByteArray::fromHex("52494646 2a000000 57415645 666d7420 10000000 0100 0100"
                                                            "803e0000 007d0000 0200 1000 64617461 06000000");
        QTest::newRow("stereo 48 kHz") << 2 << 48000
                                       << QByteArray::fromHex("52494646 30000000 57415645 666d7420 10000000 0100 0200"
                                                              "80bb0000 00ee0200 0400 1000 64617461 0c000000");
    }

    void header_is_canonical_pcm()
    {
        QFETCH(int, channels);
        QFETCH(int, rate);
        QFETCH(QByteArray, header);

        // given three frames captured with that many channels
        const AudioBuffer block { std::vector<float>(std::size_t(3 * channels), 0.5f), channels };

        // when they are written, then the file is the 44-byte header followed by the samples alone
        const QByteArray wav = written({ block }, channels, false, rate);
        // Spaced hex makes a mismatch readable byte by byte in the failure output.
        QCOMPARE(wav.left(44).toHex(' '), header.toHex(' '));
        QCOMPARE(wav.size(), 44 + 3 * channels * 2);
    }

    void samples_are_peak_normalised_data()
    {
        QTest::addColumn<QList<float>>("captured");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QList<int>>("expected");

        // The peak 0.5 maps to 32767. 0.25 then gives 16383.5 and 0.1 gives 6553.4, and both lose
        // their fraction rather than being rounded.
        QTest::newRow("positive peak") << QList<float> { 0.25f, 0.5f, 0.1f } << 1 << QList<int> { 16383, 32767, 6553 };
        QTest::newRow("negative peak, fractions toward zero")
            << QList<float> { -0.25f, -0.5f, 0.1f } << 1 << QList<int> { -16383, -32767, 6553 };
        // The gain has no upper limit at this level: 0.001 / 0.003 * 32767 is 10922.3, stored as
        // 10922.
        QTest::newRow("quiet recording reaches full scale")
            << QList<float> { 0.001f, -0.003f, 0.0f } << 1 << QList<int> { 10922, -32767, 0 };
        // One gain serves both channels, which keeps their balance. The peak is 0.4 on the right,
        // so 0.1 on the left becomes 8191 and not full scale.
        QTest::newRow("stereo by the loudest channel")
            << QList<float> { 0.1f, -0.4f, 0.2f, 0.0f } << 2 << QList<int> { 8191, -32767, 16383, 0 };
        // The peak is taken after mixing. The pairs average to 0.2 and -0.2, so both reach full
        // scale; a peak of 0.4 taken before mixing would leave them at half.
        QTest::newRow("stereo mixed to mono")
            << QList<float> { 0.1f, 0.3f, -0.4f, 0.0f } << 1 << QList<int> { 32767, -32767 };
    }

    void samples_are_peak_normalised()
    {
        QFETCH(QList<float>, captured);
        QFETCH(int, channels);
        QFETCH(QList<int>, expected);

        // given blocks captured as stereo whenever the table has pairs
        const int captured_channels = captured.size() == 4 ? 2 : 1;
        // The channel count of the block may differ from the one requested for the file, which is
        // how the last row exercises the mix to mono.
        const AudioBuffer block { { captured.begin(), captured.end() }, captured_channels };

        // when written, then the loudest sample is exactly full scale
        const auto samples = samples_of(written({ block }, channels));
        QCOMPARE(QList<int>(samples.begin(), samples.end()), expected);
    }

    void blocks_join_in_capture_order()
    {
        // The peak sits in the second block, yet it must scale the first one too: 0.5 becomes
        // 16383 only if the gain is found over all blocks before any sample is written.
        const QByteArray wav = written({ { { 0.5f }, 1 }, { { -1.0f, 0.25f }, 1 } }, 1);
        QCOMPARE(samples_of(wav), (std::vector<std::int16_t> { 16383, -32767, 8191 }));
    }

    // Given a stereo recording of quiet, a tone and quiet again, captured in blocks of uneven sizes, when it is
    // trimmed and mixed to mono block by block, then the file holds exactly what trimming the joined recording gives.
    void trimming_across_blocks_matches_the_joined_recording()
    {
        constexpr int rate = 16000;
        AudioBuffer whole { {}, 2 };
        for (int frame = 0; frame < 3 * rate; ++frame) {
            // The tone covers the middle second at 0.4, while the noise around it stays within
            // 0.001, so the trim has a clear boundary on both sides.
            const bool tone = frame > rate && frame < 2 * rate;
            const float value = tone ? float(0.4 * std::sin(frame * 0.07)) : float(((frame * 7919) % 200 - 100) * 1e-5);
            // The right channel is half the left, so a mix that merely took one channel would
            // differ from the average before scaling.
            whole.samples.insert(whole.samples.end(), { value, value * 0.5f });
        }
        std::vector<AudioBuffer> blocks;
        // Block sizes run 1, 4, 13, 40, 121, 364, 1093, 1503 and so on, never above 1777, so block
        // edges fall at irregular places relative to any fixed analysis window. The last block is
        // clamped to the frames that are left.
        for (std::size_t frame = 0, size = 1; frame < whole.frames(); frame += size, size = size * 3 % 1777 + 1) {
            const std::size_t end = std::min(whole.frames(), frame + size);
            blocks.push_back({ { whole.samples.begin() + std::ptrdiff_t(2 * frame),
                                 whole.samples.begin() + std::ptrdiff_t(2 * end) },
                               2 });
        }
        // Guards the input itself: with only a few blocks the comparison would say little about
        // state carried across block edges.
        QVERIFY(blocks.size() > 50);

        AudioBuffer mono { std::vector<float>(whole.frames()), 1 };
        // The average is formed in double and narrowed to float once. The final comparison is
        // exact, so a different rounding here could shift a sample by one step.
        for (std::size_t frame = 0; frame < whole.frames(); ++frame)
            mono.samples[frame] = float((double(whole.samples[2 * frame]) + whole.samples[2 * frame + 1]) / 2);
        const auto expected = audio::to_pcm16(audio::adaptive_trim_silence(mono, rate, "balanced"));
        // At least a third must be gone, meaning fewer than 32000 of 48000 samples remain. Without
        // this, two results that were both left untrimmed would compare equal and pass.
        QVERIFY(expected.size() < mono.samples.size() * 2 / 3);
        QCOMPARE(samples_of(written(blocks, 1, true, rate)), expected);
    }

    // A peak of zero has no usable gain, since dividing by it is undefined, and silence has no
    // speech to trim around. Both steps must leave the 16000 zeros as they are.
    void silence_stays_all_zeros_at_full_length()
    {
        // given a second of digital silence and trimming on
        const QByteArray wav = written({ { std::vector<float>(16000, 0.0f), 1 } }, 1, true);
        // then nothing is cut and nothing is amplified
        QCOMPARE(samples_of(wav), std::vector<std::int16_t>(16000, 0));
    }

    void file_is_private_and_named_for_the_recording()
    {
        // Two recordings with identical arguments are finished back to back while both files
        // exist, so their names must differ by more than content or settings.
        const QString first = audio::_finish_recording({ { { 0.5f }, 1 } }, 16000, 1, false, "balanced");
        const QString second = audio::_finish_recording({ { { 0.5f }, 1 } }, 16000, 1, false, "balanced");
        const QFileInfo info(first);
        // Permissions are read while the file still exists; the directory and name in info come
        // from the path alone and stay usable after the removal.
        const QFile::Permissions permissions = QFile::permissions(first);
        QFile::remove(first);
        QFile::remove(second);

        QCOMPARE(info.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
        QVERIFY2(info.fileName().startsWith("voxtral_") && info.fileName().endsWith(".wav"), qPrintable(first));
        // Qt reports the current user's rights beside the owner's, so those two flags are masked
        // out. What remains must be exactly owner read and write, with no group, other or execute
        // bits.
        QCOMPARE(permissions & ~(QFile::ReadUser | QFile::WriteUser), QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY(first != second);
    }

    // Given upload files in every format that an earlier run left in the temporary folder, when the sweep runs,
    // then only this account's files older than an hour go; fresh ones, other names and links stay.
    void stale_recordings_are_swept()
    {
        QTemporaryDir dir;
        // Creates a small file and backdates it. The flush comes before the time is set, because a
        // buffered write reaching the disk later would make the file look new again. If creation
        // fails the helper just returns, and the later count or listing shows it.
        const auto make = [&dir](const QString &name, int age_minutes) {
            const QString path = dir.filePath(name);
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write("RIFF") != 4 || !file.flush())
                return;
            file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60 * age_minutes),
                             QFileDevice::FileModificationTime);
        };
        // 61 minutes lies just past the 3600-second limit, so these three are the ones expected to
        // go.
        make("voxtral_old.wav", 61);
        make("voxtral_old.ogg", 61);
        make("voxtral_old.flac", 61);
        make("voxtral_fresh.wav", 5);
        make("voxtral_fresh.ogg", 5);
        // Twice the limit in age, so only its name protects it.
        make("other_old.wav", 120);
        // The link has a matching name and an old target, so judging it by the target's age would
        // delete it.
        QVERIFY(QFile::link(dir.filePath("other_old.wav"), dir.filePath("voxtral_link.wav")));

        QCOMPARE(audio::remove_stale_recordings(dir.path(), 3600.0), 3);
        // The System filter keeps a link listed even when its target is gone, and sorting by name
        // makes the list comparable.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::System, QDir::Name),
                 QStringList({ "other_old.wav", "voxtral_fresh.ogg", "voxtral_fresh.wav", "voxtral_link.wav" }));
    }

    void stop_without_start_has_nothing()
    {
        Recorder recorder;
        QVERIFY(!recorder.is_recording());
        try {
            recorder.stop();
            // Reached only if stop does not throw. QFAIL records the failure and leaves the test.
            QFAIL("stop returned a file");
        } catch (const AudioError &error) {
            QCOMPARE(error.message(), QString("No audio captured."));
        }
    }

    void unusable_sample_rate_is_refused_data()
    {
        QTest::addColumn<long long>("rate");
        QTest::newRow("zero") << 0LL;
        QTest::newRow("negative") << -16000LL;
        // This value does not fit in 32 bits, which is why the column is long long: a narrowed
        // rate could turn into one that looks acceptable.
        QTest::newRow("absurdly large") << 1'000'000'000'000LL;
    }

    void unusable_sample_rate_is_refused()
    {
        QFETCH(long long, rate);
        // Both sources must refuse the rate with the same kind of message, naming the setting and
        // the value given.
        for (const QString source : { "mic", "system" }) {
            Recorder recorder(source, rate);
            try {
                recorder.start();
                QFAIL("start accepted the rate");
            } catch (const AudioError &error) {
                QVERIFY2(error.message().contains("sample_rate") && error.message().contains(QString::number(rate)),
                         qPrintable(error.message()));
            }
            // A start that throws must not leave the recorder marked as recording.
            QVERIFY(!recorder.is_recording());
        }
    }
};

// The guiless main needs no display. The moc output is included below because the Q_OBJECT class
// is defined in a source file.
QTEST_GUILESS_MAIN(TestRecordingFile)
#include "test_recording_file.moc"
