/*
 * Runs a KeptChunkSource over the pattern device and compares the recording it leaves with the
 * bytes its callback received. The source wraps a SystemSource and shares a RecordingFileWriter,
 * which the test opens before run(). Only after run() returns is the file read back, as 16-bit
 * samples.
 */
#include "audio/recording_file_reader.h"
#include "audio/recording_file_writer.h"
#include "realtime_fixtures.h"
#include "speech/kept_chunk_source.h"
#include "speech/system_source.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <cmath>

using fixtures::PatternLayer;
using murmex::audio::RecordingFileReader;
using murmex::audio::RecordingFileWriter;
using murmex::speech::KeptChunkSource;
using murmex::speech::SystemSource;

namespace
{

constexpr int RATE = 16000;
// In samples: 480 at 16000 Hz is 30 ms, or 960 bytes of 16-bit mono.
constexpr int CHUNK = 480;

std::vector<qint16> samples_of(const QByteArray &pcm)
{
    std::vector<qint16> samples(std::size_t(pcm.size() / 2));
    qFromLittleEndian<qint16>(pcm.constData(), qsizetype(samples.size()), samples.data());
    return samples;
}

// A file that cannot be opened gives an empty list, which then fails the comparison with the
// delivered audio. Rounding keeps a float just below a whole sample value from coming back one
// lower.
std::vector<qint16> stored(const QString &path)
{
    RecordingFileReader reader;
    std::vector<qint16> samples;
    if (!reader.open(path))
        return samples;
    for (auto block = reader.read(1000); !block.empty(); block = reader.read(1000))
        for (float sample : block.samples)
            samples.push_back(qint16(std::lrint(sample * 32767.0)));
    return samples;
}

} // namespace

class TestKeptChunkSource : public QObject
{
    Q_OBJECT

private slots:
    // Given a Live take from what the computer plays, kept on disk, then the kept file holds exactly the chunks the
    // stream was handed, in order, and the file is finished when the run ends.
    void every_chunk_handed_on_is_kept()
    {
        QTemporaryDir dir;
        auto layer = std::make_shared<PatternLayer>();
        // 40 chunks are 1.2 seconds of audio, which play in about 60 ms at this speed.
        layer->speed = 20;
        auto writer = std::make_shared<RecordingFileWriter>(RATE, 1);
        writer->open(dir.path());
        KeptChunkSource source(std::make_unique<SystemSource>(layer, RATE, CHUNK), writer);

        std::atomic<bool> stop { false };
        QByteArray delivered;
        QStringList reports;
        source.run(
            stop,
            [&](const QByteArray &pcm) {
                // The flag is raised from inside the callback at 38400 bytes. More chunks may
                // still arrive before the source sees it, so the checks below ask for at least
                // that much.
                delivered += pcm;
                if (delivered.size() >= 40 * CHUNK * 2)
                    stop = true;
            },
            [&](const QString &message) { reports << message; });

        QVERIFY(reports.isEmpty());
        QVERIFY(delivered.size() >= 40 * CHUNK * 2);
        QCOMPARE(stored(writer->path()), samples_of(delivered));
        QFile file(writer->path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The writer is still alive here, so the full size has to come from run() finishing the
        // file, not from the writer's destructor.
        QCOMPARE(file.size(), 44 + delivered.size());
    }

    void a_source_that_fails_still_leaves_its_audio_kept()
    {
        QTemporaryDir dir;
        auto layer = std::make_shared<PatternLayer>();
        layer->open_fails = true;
        auto writer = std::make_shared<RecordingFileWriter>(RATE, 1);
        writer->open(dir.path());
        KeptChunkSource source(std::make_unique<SystemSource>(layer, RATE, CHUNK), writer);
        std::atomic<bool> stop { false };
        QStringList reports;
        // Nothing sets the stop flag, so run() has to return by itself once opening the device
        // fails, leaving a readable recording with no frames.
        source.run(
            stop, [](const QByteArray &) {}, [&](const QString &message) { reports << message; });
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports[0].startsWith("System audio error"), qPrintable(reports[0]));
        RecordingFileReader reader;
        QVERIFY(reader.open(writer->path()));
        QCOMPARE(reader.frames(), 0u);
    }
};

QTEST_GUILESS_MAIN(TestKeptChunkSource)
#include "test_kept_chunk_source.moc"
