/*
 * Checks that audio kept on disk during capture can replace the recording held in memory.
 * RecordingFileWriter is opened, fed blocks and finished, and RecordingFileReader reads the result
 * back, including files cut off or damaged at chosen bytes. The central test feeds the same blocks
 * to both routes and compares the uploads they produce in each format. The remaining tests pin
 * down the failures: files that are no recording, an empty take and a folder that cannot be
 * created.
 */
#include "audio/audio_error.h"
#include "audio/kept_recording.h"
#include "audio/recorder.h"
#include "audio/recording_file_reader.h"
#include "audio/recording_file_writer.h"
#include "audio/upload_encoder.h"
#include "audio/upload_file.h"
#include "audio/wav_file.h"

#include "support/read_all.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <cmath>
#include <memory>

using murmex::audio::AudioBuffer;
using murmex::audio::AudioError;
using murmex::audio::RecordingFileReader;
using murmex::audio::RecordingFileWriter;
using murmex::config::UploadFormat;
// Lets the enum travel through QTest columns and QFETCH; the macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(murmex::config::UploadFormat)
namespace audio = murmex::audio;

using murmex::test_support::read_all;

namespace
{

// The checks in here return only from this helper. A failed write marks the test as failed, but
// the calling test carries on.
void write_all(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Every sample of the file, as 16-bit values.
std::vector<int> stored(const QString &path)
{
    // A file that cannot be opened gives the same empty result as one without samples, so tests
    // that care about the difference open a reader themselves.
    RecordingFileReader reader;
    std::vector<int> values;
    if (!reader.open(path))
        return values;
    // Seven frames at a time forces many partial reads, and an empty block marks the end. Scaling
    // by 32767 and rounding turns each float back into a 16-bit value.
    for (AudioBuffer block = reader.read(7); !block.empty(); block = reader.read(7))
        for (float sample : block.samples)
            values.push_back(int(std::lrint(sample * 32767.0)));
    return values;
}

QByteArray pcm(std::initializer_list<qint16> values)
{
    QByteArray bytes;
    for (qint16 value : values) {
        char raw[2];
        // Bytes are laid down in the little-endian order of WAV data, independent of the host.
        qToLittleEndian(value, raw);
        bytes.append(raw, 2);
    }
    return bytes;
}

// Speech-like test audio: quiet noise, a tone, quiet noise; whole 16-bit steps, so keeping it loses nothing.
std::vector<AudioBuffer> tone_between_quiet(int rate, int channels)
{
    std::vector<AudioBuffer> blocks;
    // Three seconds in blocks of 800 frames: at 16 kHz that is 60 blocks of 50 ms.
    for (int start = 0; start < 3 * rate; start += 800) {
        AudioBuffer block { {}, channels };
        for (int frame = start; frame < std::min(3 * rate, start + 800); ++frame) {
            const bool tone = frame > rate && frame < 2 * rate;
            const double value = tone ? 0.4 * std::sin(frame * 0.07) : ((frame * 7919) % 200 - 100) * 1e-5;
            // Channels get different levels: in stereo the left is half the value and the right
            // the full value, so swapped or dropped channels show. Rounding to a step of 1/32767
            // here is what allows exact comparison after a trip through a 16-bit file.
            for (int channel = 0; channel < channels; ++channel)
                block.samples.push_back(float(std::lrint(value * (channel + 1) / channels * 32767.0) / 32767.0));
        }
        blocks.push_back(block);
    }
    return blocks;
}

} // namespace

class TestRecordingKeep : public QObject
{
    Q_OBJECT

private slots:
    void kept_file_is_a_private_wav_of_what_was_captured()
    {
        QTemporaryDir dir;
        RecordingFileWriter writer(16000, 1);
        // The folder does not exist yet; open has to create it, with the permissions checked at
        // the end.
        writer.open(dir.filePath("recordings"));

        // given blocks as captured, one of them stereo and one too loud
        writer.append({ { 0.5f, -0.25f }, 1 });
        // Mixed to mono, the pairs average to 0.3 and -0.75, stored as 9830 and -24575.
        writer.append({ { 0.2f, 0.4f, -1.0f, -0.5f }, 2 });
        // Values beyond full scale are clipped to 32767 and -32767 instead of wrapping around. No
        // peak normalising happens at this stage, so the quieter samples keep their level.
        writer.append({ { 1.7f, -3.0f }, 1 });
        const QString path = writer.finish();

        // then the file holds them as 16-bit samples, mixed to mono and clipped, under a canonical header
        const QByteArray bytes = read_all(path);
        QCOMPARE(bytes.left(44).toHex(), audio::wav_header(6, 1, 16000).toHex());
        // Samples are rounded to the nearest step here: 0.5 * 32767 is 16383.5 and is stored as
        // 16384, whereas the normalised upload drops such fractions.
        QCOMPARE(stored(path), (std::vector<int> { 16384, -8192, 9830, -24575, 32767, -32767 }));
        QCOMPARE(writer.frames(), 6u);
        QVERIFY(QFileInfo(path).fileName().startsWith("recording-"));
        QCOMPARE(QFile::permissions(path), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        // The folder needs the execute bit so that its owner can enter it; nobody else gets any
        // access.
        QCOMPARE(QFile::permissions(dir.filePath("recordings")),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser
                     | QFile::ExeUser);
    }

    // Given a recording still being captured, when the program dies after a flush, then the bytes on disk are a
    // readable recording of everything up to that flush.
    void a_recording_cut_off_after_a_flush_is_readable()
    {
        QTemporaryDir dir;
        RecordingFileWriter writer(8000, 2);
        writer.open(dir.path());
        for (int i = 0; i < 5; ++i)
            writer.append({ std::vector<float>(2 * 3000, 0.25f), 2 });
        writer.flush();
        // These 100 frames come after the flush and must not be counted in the copy, which has to
        // report 5 * 3000 = 15000 frames.
        writer.append({ std::vector<float>(2 * 100, -0.5f), 2 });
        const QString crash_copy = dir.filePath("copy.wav");
        // Copying while the writer is still open captures the bytes a crash would leave, with no
        // finish to complete the header.
        QVERIFY(QFile::copy(writer.path(), crash_copy));

        RecordingFileReader reader;
        QVERIFY2(reader.open(crash_copy), qPrintable(reader.error()));
        QCOMPARE(reader.frames(), 15000u);
        QCOMPARE(reader.channels(), 2);
        QCOMPARE(reader.sample_rate(), 8000);
        // 15000 stereo frames are 30000 samples, and 0.25 * 32767 = 8191.75 rounds to 8192.
        QCOMPARE(stored(crash_copy), std::vector<int>(30000, 8192));
        QCOMPARE(writer.finish(), writer.path());
        // The flush does not end the recording: the later 100 frames add 200 samples, making
        // 30200.
        QCOMPARE(stored(writer.path()).size(), 30200u);
    }

    void data_grows_on_disk_while_recording()
    {
        QTemporaryDir dir;
        RecordingFileWriter writer(16000, 1);
        writer.open(dir.path());
        // 40 blocks of 800 frames are 64000 bytes of samples. At least 32000 must have reached the
        // disk, so a crash without a flush costs at most the second half.
        for (int i = 0; i < 40; ++i)
            writer.append({ std::vector<float>(800, 0.1f), 1 });
        // two seconds appended: at least the first second is on disk without any flush
        QVERIFY(QFileInfo(writer.path()).size() >= 44 + 2 * 16000);
    }

    void half_written_files_are_read_to_their_last_whole_frame_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QList<int>>("samples");
        // A data size of zero is what a header holds before its sizes are filled in, so the reader
        // has to take the length from the file instead.
        const QByteArray header = audio::wav_header(0, 1, 16000);
        const QByteArray data = pcm({ 100, -200, 300 });
        QTest::newRow("sizes never fixed up") << header + data << QList<int> { 100, -200, 300 };
        // The seventh data byte is half a sample and must be dropped.
        QTest::newRow("cut in the middle of a sample") << header + data + "\x01" << QList<int> { 100, -200, 300 };
        QByteArray overstated = audio::wav_header(1000, 1, 16000);
        QTest::newRow("header promises more than is there") << overstated + data << QList<int> { 100, -200, 300 };
        QByteArray streaming = header;
        // Offset 40 holds the data size and offset 4 the RIFF size. The largest 32-bit value
        // stands for an unknown length in streamed files, not for four gigabytes of audio.
        qToLittleEndian<quint32>(0xffffffffu, streaming.data() + 40);
        qToLittleEndian<quint32>(0xffffffffu, streaming.data() + 4);
        QTest::newRow("streaming sizes") << streaming + data << QList<int> { 100, -200, 300 };
        QByteArray stereo = audio::wav_header(0, 2, 16000);
        // Six bytes hold one whole 4-byte stereo frame and half of another, so the third sample is
        // left out.
        QTest::newRow("stereo cut inside a frame") << stereo + data << QList<int> { 100, -200 };
        QByteArray listed = audio::wav_header(2, 1, 16000);
        // The chunk goes in at offset 36, where the data chunk begins, so fixed offsets no longer
        // find the samples. The length 12 is given explicitly because the literal contains zero
        // bytes: 4 for the name, 4 for the size and 4 of content.
        listed.insert(36, QByteArray("LIST\x04\0\0\0abcd", 12));
        // The header declares two samples and more follow, so a plausible size is obeyed and the
        // 300 is not read.
        QTest::newRow("other chunk before the data") << listed + data << QList<int> { 100, -200 };
        // A recording without samples still opens; it is not an error for the reader.
        QTest::newRow("header only") << header << QList<int> {};
    }

    void half_written_files_are_read_to_their_last_whole_frame()
    {
        QFETCH(QByteArray, file);
        QFETCH(QList<int>, samples);
        QTemporaryDir dir;
        write_all(dir.filePath("take.wav"), file);
        RecordingFileReader reader;
        // Opened separately because stored could not tell a refused file from the header-only row.
        QVERIFY2(reader.open(dir.filePath("take.wav")), qPrintable(reader.error()));
        const std::vector<int> got = stored(dir.filePath("take.wav"));
        QCOMPARE(QList<int>(got.begin(), got.end()), samples);
    }

    void what_is_no_recording_is_refused_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("hello, this is not audio at all");
        QByteArray floats = audio::wav_header(0, 1, 16000);
        // Offset 20 holds the sample format code, and 3 means floating point; the rest of the
        // header still looks valid.
        qToLittleEndian<quint16>(3, floats.data() + 20);
        QTest::newRow("float samples") << floats + pcm({ 1, 2 });
        // 30 bytes end inside the format chunk, after the RIFF and WAVE marks have already
        // matched.
        QTest::newRow("header cut short") << audio::wav_header(0, 1, 16000).left(30);
    }

    void what_is_no_recording_is_refused()
    {
        QFETCH(QByteArray, file);
        QTemporaryDir dir;
        write_all(dir.filePath("take.wav"), file);
        RecordingFileReader reader;
        QVERIFY(!reader.open(dir.filePath("take.wav")));
        QVERIFY(!reader.error().isEmpty());
        // The same reader is used again after a refusal, this time for a file that does not exist.
        QVERIFY(!reader.open(dir.filePath("missing.wav")));
    }

    void upload_from_the_kept_file_matches_the_recording_in_memory_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<bool>("trim");
        QTest::addColumn<UploadFormat>("format");
        // Opus is encoded beside the capture; "encoded at once" is a take whose encoder did not run.
        QTest::addColumn<bool>("encoder");
        QTest::newRow("mono trimmed") << 1 << true << UploadFormat::wav << false;
        QTest::newRow("mono whole") << 1 << false << UploadFormat::wav << false;
        QTest::newRow("stereo trimmed") << 2 << true << UploadFormat::wav << false;
        QTest::newRow("FLAC trimmed") << 1 << true << UploadFormat::flac << false;
        QTest::newRow("FLAC stereo whole") << 2 << false << UploadFormat::flac << false;
        QTest::newRow("Opus trimmed") << 1 << true << UploadFormat::opus << true;
        QTest::newRow("Opus whole") << 1 << false << UploadFormat::opus << true;
        QTest::newRow("Opus encoded at once") << 1 << true << UploadFormat::opus << false;
    }

    // Given audio kept on disk while captured, when the upload file is made from it in each format, then it is byte
    // for byte the file the recording held in memory gives.
    void upload_from_the_kept_file_matches_the_recording_in_memory()
    {
        QFETCH(int, channels);
        QFETCH(bool, trim);
        QFETCH(UploadFormat, format);
        QFETCH(bool, encoder);
        constexpr int rate = 16000;
        const std::vector<AudioBuffer> blocks = tone_between_quiet(rate, channels);
        QTemporaryDir dir;
        RecordingFileWriter writer(rate, channels);
        writer.open(dir.path());
        // Each route gets its own encoder, so finishing one cannot affect the other. Both stay
        // null when the row asks for no encoder, and the null pointer is then passed on.
        std::unique_ptr<audio::UploadEncoder> in_memory;
        std::unique_ptr<audio::UploadEncoder> beside_the_file;
        if (encoder) {
            in_memory = std::make_unique<audio::UploadEncoder>(rate);
            beside_the_file = std::make_unique<audio::UploadEncoder>(rate);
        }
        for (const AudioBuffer &block : blocks) {
            // The writer and both encoders see the same blocks in the same order, as the byte
            // comparison requires.
            writer.append(block);
            if (encoder) {
                in_memory->append(block);
                beside_the_file->append(block);
            }
        }
        // The kept file has to be finished before the upload is made from it.
        const QString kept = writer.finish();

        const QString from_memory
            = audio::_finish_recording(blocks, rate, channels, trim, "balanced", format, in_memory.get());
        const QString from_disk
            = audio::upload_file_from_recording(kept, trim, "balanced", format, beside_the_file.get());
        const QByteArray expected = read_all(from_memory);
        const QByteArray got = read_all(from_disk);
        // Durations are read from the files, so this has to come before they are removed.
        const auto expected_seconds = audio::upload_duration_seconds(from_memory);
        const auto got_seconds = audio::upload_duration_seconds(from_disk);
        QFile::remove(from_memory);
        QFile::remove(from_disk);
        QVERIFY(expected.size() > 44);
        // Proves that trimming took place: for mono WAV the limit is 44 + 64000 bytes out of 44 +
        // 96000. Otherwise two untrimmed uploads would match each other and pass.
        QVERIFY(!trim || expected.size() < 44 + 2 * channels * 3 * rate * 2 / 3);
        QCOMPARE(audio::upload_format_of(from_disk), std::optional(format));
        QCOMPARE(got_seconds, expected_seconds);
        // Opus packets depend on where the blocks were cut: the take is the same, its bytes need not be.
        if (format == UploadFormat::opus && !encoder)
            return;
        QCOMPARE(got.size(), expected.size());
        QVERIFY(got == expected);
        QVERIFY(QFileInfo(from_disk).fileName().startsWith("voxtral_"));
        // Making the upload must leave the kept recording in place.
        QVERIFY(QFileInfo::exists(kept));
    }

    // The writer is opened and finished without a single append, so there is a take but no audio
    // in it. The result must be an error, not an upload that consists of a header.
    void upload_from_an_empty_recording_is_an_error()
    {
        QTemporaryDir dir;
        RecordingFileWriter writer(16000, 1);
        writer.open(dir.path());
        const QString kept = writer.finish();
        try {
            audio::upload_file_from_recording(kept, true);
            QFAIL("an upload file was made");
        } catch (const AudioError &error) {
            QCOMPARE(error.message(), QString("No audio captured."));
        }
    }

    void unwritable_folder_is_an_error()
    {
        QTemporaryDir dir;
        // A regular file stands where the parent folder should be, so creating the folder fails
        // regardless of the user's permissions.
        write_all(dir.filePath("blocker"), "x");
        RecordingFileWriter writer(16000, 1);
        QVERIFY_THROWS_EXCEPTION(AudioError, writer.open(dir.filePath("blocker/recordings")));
        // After a failed open the writer must still accept blocks without throwing, and finish
        // then reports an empty path, so a capture can go on without its copy on disk.
        writer.append({ { 0.1f }, 1 });
        QCOMPARE(writer.finish(), QString());
    }
};

QTEST_GUILESS_MAIN(TestRecordingKeep)
#include "test_recording_keep.moc"
