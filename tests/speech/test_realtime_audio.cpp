/*
 * Plays a recorded sentence through PulseAudio and checks that the transcriber captures it, sends
 * it in the announced format and passes on the service's words. The words are scripted in the
 * fake, so they prove the way back only; that real sound went out is shown by the loud chunks and
 * the peak of the received samples. The service runs on a thread of its own and is reached through
 * with(), while the transcriber's callbacks fill lists guarded by a mutex. The order counts:
 * capture has to run before playback starts, and the sound has to arrive before the stop.
 */
#include "speech/realtime_transcriber.h"
#include "support/speech_service_thread.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <mutex>

using murmex::fakes::FakeSpeechService;
using murmex::speech::RealtimeTranscriber;
using murmex::test_support::SpeechServiceThread;
using Json = nlohmann::ordered_json;

// Real speech through the test desktop's PulseAudio: played into "micfeed" it reaches the default microphone
// ("vmic"); played into "speaker" it reaches the system source through that output's monitor.
class TestRealtimeAudio : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    QString _speech;

    // Largest absolute value among the 16-bit samples, or 0 when there are none.
    static int peak_of(const QByteArray &pcm)
    {
        int peak = 0;
        // The bound leaves out an odd byte at the end: with 5 bytes, samples are read at 0 and 2,
        // and the loop stops at 4.
        for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
            int16_t sample;
            // Copied because the bytes of a QByteArray may not be read through an int16_t pointer.
            std::memcpy(&sample, pcm.constData() + i, 2);
            // Widened to int first, so that -32768 has a positive counterpart.
            peak = std::max(peak, std::abs(int(sample)));
        }
        return peak;
    }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase() skips all tests of the class.
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("needs the test desktop's PulseAudio (scripts/test-env)");
        // The first moments of a fresh playback stream are lost; a second of silence in front keeps the words.
        _speech = _dir.filePath(QStringLiteral("speech_padded.wav"));
        // Pads one second in front and half a second behind. execute() returns a negative number
        // when sox cannot be started, so a missing tool fails here as well.
        QCOMPARE(QProcess::execute(QStringLiteral("sox"),
                                   { qEnvironmentVariable("MURMEX_TEST_DATA") + "/speech_hello.wav", _speech,
                                     QStringLiteral("pad"), QStringLiteral("1"), QStringLiteral("0.5") }),
                 0);
    }

    void streams_spoken_words_data()
    {
        // "source" is what the transcriber captures, "device" is where the sentence is played so
        // that it gets there.
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("sample_rate");
        QTest::newRow("mic 16 kHz") << "mic"
                                    << "micfeed" << 16000;
        QTest::newRow("mic 48 kHz") << "mic"
                                    << "micfeed" << 48000;
        QTest::newRow("system 16 kHz") << "system"
                                       << "speaker" << 16000;
    }

    void streams_spoken_words()
    {
        QFETCH(QString, source);
        QFETCH(QString, device);
        QFETCH(int, sample_rate);
        SpeechServiceThread service;
        qputenv("MURMEX_SPEECH_API_URL", service.url().toUtf8());
        service.with([](FakeSpeechService &fake) {
            fake.deltas = { " Hello", " from", " Murmex." };
            return 0;
        });
        std::mutex mutex;
        QStringList deltas, errors;
        bool done = false;
        RealtimeTranscriber transcriber(
            "test-key", murmex::speech::REALTIME_MODEL, sample_rate, murmex::speech::DEFAULT_CHUNK_MS, source,
            [&](const QString &text) {
                std::lock_guard guard(mutex);
                deltas << text;
            },
            nullptr,
            [&](murmex::speech::RunEnd) {
                std::lock_guard guard(mutex);
                done = true;
            },
            [&](const QString &text, murmex::speech::ErrorKind) {
                std::lock_guard guard(mutex);
                errors << text;
            });

        transcriber.start();
        // Capture is running once the first (silent) chunk has arrived.
        QTRY_VERIFY_WITH_TIMEOUT(service.with([](FakeSpeechService &fake) { return fake.received_pcm.size(); }) > 0,
                                 15000);
        // Blocks until paplay has ended; the service keeps receiving meanwhile because it has its
        // own thread.
        QCOMPARE(QProcess::execute(QStringLiteral("paplay"), { "--device=" + device, _speech }), 0);
        // Stopping earlier could end the run before the spoken part had reached the service.
        QTRY_VERIFY_WITH_TIMEOUT(service.with([](FakeSpeechService &fake) { return fake.loud_chunks; }) > 1, 10000);
        transcriber.stop();

        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                std::lock_guard guard(mutex);
                return done;
            }(),
            10000);
        // The wait above released its lock with each poll, so the mutex is not locked twice.
        // Declared after the transcriber, this guard is also released before the transcriber is
        // destroyed.
        std::lock_guard guard(mutex);
        QCOMPARE(errors, QStringList());
        QCOMPARE(deltas, QStringList({ " Hello", " from", " Murmex." }));
        const auto [format, pcm] = service.with([](FakeSpeechService &fake) {
            return std::pair { fake.session_format, fake.received_pcm };
        });
        QVERIFY(format == Json({ { "encoding", "pcm_s16le" }, { "sample_rate", sample_rate } }));
        // Two bytes per sample, one channel. At 16 kHz a chunk of 100 ms would be 16000 * 100 /
        // 1000 * 2 = 3200 bytes.
        const int chunk_bytes = sample_rate * murmex::speech::DEFAULT_CHUNK_MS / 1000 * 2;
        // Audio goes out in whole chunks, also at the stop.
        QCOMPARE(pcm.size() % chunk_bytes, 0);
        // Full scale is 32767, so 3000 is about a tenth of it: well above silence without asking
        // for a certain volume.
        QVERIFY2(peak_of(pcm) > 3000, qPrintable(QString::number(peak_of(pcm))));
    }
};

QTEST_GUILESS_MAIN(TestRealtimeAudio)
#include "test_realtime_audio.moc"
