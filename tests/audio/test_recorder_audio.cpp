#include "audio/portaudio_session.h"
#include "audio/recorder.h"
#include "audio/recording_file_reader.h"
#include "audio/silence_trim.h"
#include "audio/system_audio.h"
#include "fakes/upload_audio.h"

#include "support/virtual_sound_devices.h"

#include <portaudio.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QtEndian>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

using murmex::audio::AudioBuffer;
using murmex::audio::AudioError;
using murmex::audio::Recorder;
using murmex::config::UploadFormat;
namespace audio = murmex::audio;

Q_DECLARE_METATYPE(murmex::config::UploadFormat)

namespace
{

constexpr int RATE = 16000;
const QString LINUX_HINT = "No system-audio monitor source found on Linux. Enable a PulseAudio/PipeWire monitor "
                           "source (usually '*monitor') and retry.";

struct Wav {
    int channels = 0;
    int rate = 0;
    std::vector<float> samples;
};

// Reads 16-bit PCM from any RIFF/WAVE file by walking its chunks.
Wav read_wav(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    Wav wav;
    for (qsizetype at = 12; at + 8 <= bytes.size();) {
        const QByteArray id = bytes.mid(at, 4);
        const auto size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        const char *body = bytes.constData() + at + 8;
        if (id == "fmt ") {
            wav.channels = qFromLittleEndian<quint16>(body + 2);
            wav.rate = int(qFromLittleEndian<quint32>(body + 4));
        } else if (id == "data") {
            const qsizetype count = std::min<qsizetype>(size, bytes.size() - at - 8) / 2;
            for (qsizetype i = 0; i < count; ++i)
                wav.samples.push_back(qFromLittleEndian<qint16>(body + 2 * i) / 32768.0f);
        }
        at += 8 + size + (size & 1);
    }
    return wav;
}

// Loudness every 10 ms: what a listener would call the shape of the phrase.
std::vector<double> envelope(const std::vector<float> &samples, int rate)
{
    const std::size_t window = std::size_t(rate / 100);
    std::vector<double> levels;
    for (std::size_t at = 0; at + window <= samples.size(); at += window) {
        double sum = 0;
        for (std::size_t i = at; i < at + window; ++i)
            sum += double(samples[i]) * samples[i];
        levels.push_back(std::sqrt(sum / double(window)));
    }
    return levels;
}

// The best Pearson correlation of two envelopes over every shift that overlaps most of the shorter one.
double best_correlation(const std::vector<double> &a, const std::vector<double> &b)
{
    const auto shortest = qsizetype(std::min(a.size(), b.size()));
    double best = -1;
    for (qsizetype shift = -qsizetype(b.size()); shift < qsizetype(a.size()); ++shift) {
        const qsizetype from = std::max<qsizetype>(0, shift);
        const qsizetype to = std::min<qsizetype>(qsizetype(a.size()), shift + qsizetype(b.size()));
        const qsizetype n = to - from;
        if (n < shortest * 3 / 4)
            continue;
        double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
        for (qsizetype i = from; i < to; ++i) {
            const double x = a[std::size_t(i)], y = b[std::size_t(i - shift)];
            sa += x, sb += y, saa += x * x, sbb += y * y, sab += x * y;
        }
        const double cov = sab - sa * sb / n, va = saa - sa * sa / n, vb = sbb - sb * sb / n;
        if (va > 0 && vb > 0)
            best = std::max(best, cov / std::sqrt(va * vb));
    }
    return best;
}

QString run(const QString &program, const QStringList &arguments, int *exit_code = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    if (exit_code)
        *exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput());
}

bool server_answers()
{
    int code = 0;
    run("pactl", { "info" }, &code);
    return code == 0;
}

QString message_of_start(Recorder &recorder)
{
    try {
        recorder.start();
    } catch (const AudioError &error) {
        return error.message();
    }
    return {};
}

} // namespace

class TestRecorderAudio : public QObject
{
    Q_OBJECT

    QString _env;
    QTemporaryDir _dir;
    QString _speech;
    std::vector<float> _spoken; // the phrase as played, trimmed like a recording

    // The test desktop's devices, as scripts/test-env creates them.
    void restore_devices()
    {
        if (run("pactl", { "list", "short", "sinks" }).contains("speaker"))
            return;
        murmex::test_support::load_virtual_sound_devices();
    }

    void play(const QString &sink)
    {
        int code = 0;
        run("paplay", { "--device=" + sink, _speech }, &code);
        QCOMPARE(code, 0);
    }

    // The file holds the phrase: as long as the phrase trimmed the same way, and shaped like it.
    static QString mapped_libraries()
    {
        QFile maps("/proc/self/maps");
        return maps.open(QIODevice::ReadOnly) ? QString::fromUtf8(maps.readAll()) : QString();
    }

    void verify_holds_the_phrase(const QString &path)
    {
        const Wav captured = read_wav(path);
        QFile::remove(path);
        QCOMPARE(captured.channels, 1);
        QCOMPARE(captured.rate, RATE);
        verify_holds_the_phrase(captured.samples, RATE, 32767 / 32768.0f);
    }

    // A lossy file is normalised before encoding, so its decoded peak may fall a little short of full scale.
    void verify_holds_the_phrase(const std::vector<float> &samples, int rate, float least_peak)
    {
        float peak = 0;
        for (float sample : samples)
            peak = std::max(peak, std::fabs(sample));
        QVERIFY2(peak >= least_peak, qPrintable(QString::number(peak)));
        const double seconds = double(samples.size()) / rate;
        const double expected = double(_spoken.size()) / RATE;
        QVERIFY2(std::fabs(seconds - expected) < 0.25,
                 qPrintable(QString("captured %1 s, phrase %2 s").arg(seconds).arg(expected)));
        const double correlation = best_correlation(envelope(samples, rate), envelope(_spoken, RATE));
        QVERIFY2(correlation > 0.9, qPrintable(QString("envelope correlation %1").arg(correlation)));
    }

private slots:
    void initTestCase()
    {
        // The audio libraries' settings are in the environment before the first session (or any thread) exists.
        QVERIFY(qEnvironmentVariableIsSet("PULSE_LATENCY_MSEC"));
        QVERIFY(qEnvironmentVariableIsSet("JACK_NO_START_SERVER"));
        _env = qEnvironmentVariable("MURMEX_TEST_ENV");
        if (_env.isEmpty())
            QSKIP("needs the test desktop: scripts/test-env start DIR && . DIR/env");
        QVERIFY(server_answers());
        // given a spoken phrase with a second of lead-in, since a fresh stream drops its first moments
        const QString raw = _dir.filePath("raw.wav");
        _speech = _dir.filePath("speech.wav");
        run("espeak-ng", { "-w", raw, "The quick brown fox jumps over the lazy dog near the river bank." });
        run("sox",
            { raw, "-r", QString::number(RATE), "-c", "1", "-b", "16", "-e", "signed-integer", _speech, "pad", "1",
              "0.5" });
        const Wav speech = read_wav(_speech);
        QCOMPARE(speech.rate, RATE);
        _spoken = audio::adaptive_trim_silence({ speech.samples, 1 }, RATE, "balanced").samples;
        QVERIFY(_spoken.size() > RATE);
    }

    void cleanup()
    {
        if (_env.isEmpty())
            return;
        if (!server_answers()) {
            run("pulseaudio",
                { "--daemonize=yes", "--exit-idle-time=-1", "--disallow-exit=yes", "--use-pid-file=yes", "-n",
                  "--load=module-native-protocol-unix", "--log-target=file:" + _env + "/pulse.log" });
            QTRY_VERIFY_WITH_TIMEOUT(server_answers(), 10000);
        }
        restore_devices();
    }

    // Runs first, while the audio layers are still unloaded: they are opened on first use, which probes ALSA
    // devices and a JACK server.
    void loading_the_audio_layers_prints_nothing()
    {
        QVERIFY(!mapped_libraries().contains("libportaudio"));
        QVERIFY(!mapped_libraries().contains("libasound"));
        QVERIFY(!mapped_libraries().contains("libpulse"));
        QTemporaryFile captured;
        QVERIFY(captured.open());
        std::fflush(stderr);
        const int terminal = ::dup(STDERR_FILENO);
        ::dup2(captured.handle(), STDERR_FILENO);
        const auto devices = audio::list_input_devices();
        std::fflush(stderr);
        ::dup2(terminal, STDERR_FILENO);
        ::close(terminal);

        QVERIFY(!devices.empty());
        QVERIFY(mapped_libraries().contains("libportaudio"));
        captured.seek(0);
        QCOMPARE(QString::fromLocal8Bit(captured.readAll()), QString());
    }

    // Given the ALSA plugins package with its AC-3 encoder, when the widget holds its audio session, then the
    // encoder (and the codec stack it maps) is not loaded, and the default device is still there to record from.
    void the_held_session_loads_no_output_only_encoder()
    {
        const QString encoder = "libasound_module_pcm_a52.so";
        if (!QFile::exists(QString(ALSA_PLUGIN_DIR) + "/" + encoder))
            QSKIP("the ALSA plugins package is not installed");
        const audio::PortAudioSession held;
        QVERIFY(held.ok());
        const QString mapped = mapped_libraries();
        QVERIFY(mapped.contains("libasound_module_pcm_pulse.so"));
        QVERIFY2(!mapped.contains(encoder), "the AC-3 encoder was opened while listing devices");
        QVERIFY(!mapped.contains("libavcodec"));
        QVERIFY(Pa_GetDefaultInputDevice() != paNoDevice);
    }

    void microphone_records_what_was_said()
    {
        Recorder recorder("mic", RATE, 1, true, "balanced");
        recorder.start();
        QVERIFY(recorder.is_recording());
        recorder.start(); // a second start while recording changes nothing

        play("micfeed");

        verify_holds_the_phrase(recorder.stop());
        QVERIFY(!recorder.is_recording());
    }

    void microphone_take_as_upload_data()
    {
        QTest::addColumn<UploadFormat>("format");
        QTest::addColumn<QByteArray>("decoded");
        QTest::addColumn<float>("least_peak");
        QTest::newRow("opus") << UploadFormat::opus << QByteArray("opus") << 0.8f;
        QTest::newRow("flac") << UploadFormat::flac << QByteArray("flac") << 32767 / 32768.0f;
    }

    // Encoded while captured or at the stop, the upload holds the trimmed phrase as the WAV file does.
    void microphone_take_as_upload()
    {
        QFETCH(UploadFormat, format);
        QFETCH(QByteArray, decoded);
        QFETCH(float, least_peak);
        Recorder recorder("mic", RATE, 1, true, "balanced");
        recorder.upload_format = format;
        recorder.start();
        play("micfeed");
        const QString path = recorder.stop();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const murmex::fakes::UploadAudio audio = murmex::fakes::decode_upload(file.readAll());
        file.remove();
        QVERIFY2(audio.error.isEmpty(), qPrintable(audio.error));
        QCOMPARE(audio.format, decoded);
        verify_holds_the_phrase(audio.samples, int(audio.sample_rate), least_peak);
    }

    // Given takes kept on disk while captured, when one is recorded, then its owner-only file holds at least the
    // phrase and the upload file made from it holds the phrase.
    void microphone_take_kept_on_disk_records_what_was_said()
    {
        QTemporaryDir folder;
        Recorder recorder("mic", RATE, 1, true, "balanced");
        recorder.keep_folder = folder.filePath("recordings");
        recorder.start();
        const QString kept = recorder.kept_path();
        QVERIFY(QFileInfo(kept).isFile());
        QCOMPARE(QFileInfo(kept).absolutePath(), QFileInfo(recorder.keep_folder).absoluteFilePath());

        play("micfeed");
        QVERIFY(recorder.has_audio());

        verify_holds_the_phrase(recorder.stop());
        audio::RecordingFileReader reader;
        QVERIFY(reader.open(kept));
        QVERIFY(reader.frames() >= _spoken.size());
        QCOMPARE(QFile::permissions(kept), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    }

    // Given a take kept on disk, when the disk stops taking the file partway, then the rest of the take is held in
    // memory: the kept file keeps what it took, and the upload file holds the whole phrase.
    void take_held_in_memory_when_the_disk_is_full()
    {
        QTemporaryDir folder;
        Recorder recorder("mic", RATE, 1, true, "balanced");
        recorder.keep_folder = folder.filePath("recordings");
        // A file-size limit makes the kernel refuse the kept file's writes past it, as a full disk would: the first
        // second of the take fits, the next write is cut short.
        constexpr rlim_t LIMIT = 48000;
        rlimit before {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
        const auto handler = std::signal(SIGXFSZ, SIG_IGN);
        const auto lift = [&] {
            setrlimit(RLIMIT_FSIZE, &before);
            std::signal(SIGXFSZ, handler);
        };
        auto restore = qScopeGuard(lift);
        rlimit small = before;
        small.rlim_cur = LIMIT;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        QElapsedTimer taken;
        taken.start();
        recorder.start();
        QTest::qWait(500);
        play("micfeed");
        // The kept file is written a second at a time: the second write has been tried.
        QTest::qWait(int(std::max<qint64>(0, 2600 - taken.elapsed())));
        restore.dismiss();
        lift();

        const QString upload = recorder.stop();
        QVERIFY(recorder.held_in_memory());
        QVERIFY(QFileInfo(recorder.kept_path()).size() <= qint64(LIMIT));
        audio::RecordingFileReader reader;
        QVERIFY(reader.open(recorder.kept_path()));
        QVERIFY(reader.frames() > 0);
        verify_holds_the_phrase(upload);
    }

    void system_audio_records_what_was_played()
    {
        // given any source other than "mic", the monitor of the default output is recorded
        QCOMPARE(QString::fromStdString(audio::_resolve_system_microphone().name), QString("Monitor of Speaker"));
        Recorder recorder("System", RATE, 1, true, "balanced");
        recorder.start();

        play("speaker");

        verify_holds_the_phrase(recorder.stop());
    }

    // Given a headset-like second output that is the default, when system audio is recorded, then it is that
    // output's monitor, listed first, and what it played is captured.
    void system_audio_follows_the_default_output()
    {
        run("pactl", { "set-default-sink", "micfeed" });
        const auto restore = qScopeGuard([] { run("pactl", { "set-default-sink", "speaker" }); });
        QCOMPARE(QString::fromStdString(audio::_resolve_system_microphone().name), QString("Monitor of MicFeed"));
        QStringList system;
        for (const auto &device : audio::list_input_devices())
            if (device.source == "system")
                system << device.name;
        QCOMPARE(system.first(), QString("Monitor of MicFeed"));

        Recorder recorder("system", RATE, 1, true, "balanced");
        recorder.start();
        play("micfeed");
        verify_holds_the_phrase(recorder.stop());
    }

    void devices_are_listed_by_source()
    {
        QStringList microphones, system;
        for (const auto &device : audio::list_input_devices())
            (device.source == "mic" ? microphones : system) << device.name;
        // the microphone layer reaches the sound server's default source (vmic) through ALSA
        QVERIFY2(microphones.contains("default") || microphones.contains("pulse"), qPrintable(microphones.join(", ")));
        QCOMPARE(system, QStringList({ "Monitor of Speaker", "Monitor of MicFeed", "VirtualMic" }));
    }

    void without_monitors_the_hint_is_shown()
    {
        // given a sound server with no outputs, so no monitors (and no vmic, which listens to one)
        run("pactl", { "unload-module", "module-null-sink" });
        QTRY_VERIFY(run("pactl", { "list", "short", "sources" }).trimmed().isEmpty());

        Recorder recorder("system");
        QCOMPARE(message_of_start(recorder), LINUX_HINT);
        QVERIFY(!recorder.is_recording());
        try {
            recorder.stop();
            QFAIL("stop returned a file");
        } catch (const AudioError &error) {
            QCOMPARE(error.message(), LINUX_HINT);
        }
    }

    void server_dying_keeps_what_was_captured()
    {
        // the widget holds its audio session from start-up on, so opening a stream needs no new device probe
        const audio::PortAudioSession held;
        QVERIFY(held.ok());
        Recorder recorder("system");
        recorder.start();
        play("speaker");

        // when the sound server dies mid-recording
        const qint64 pid = run("cat", { _env + "/pulse/pid" }).trimmed().toLongLong();
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(::kill(pid_t(pid), 0) != 0, 10000);

        // then stop still writes what was heard before
        verify_holds_the_phrase(recorder.stop());

        // and new recordings fail at start, within its check, with a message that names the missing server
        Recorder microphone("mic");
        QString message = message_of_start(microphone);
        QVERIFY2(message.startsWith("The microphone needs a running PulseAudio or PipeWire sound server"),
                 qPrintable(message));
        Recorder system("system");
        message = message_of_start(system);
        QVERIFY2(message.startsWith("System audio needs a running PulseAudio or PipeWire sound server"),
                 qPrintable(message));
        // cleanup starts the server again for the next tests
    }
};

QTEST_GUILESS_MAIN(TestRecorderAudio)
#include "test_recorder_audio.moc"
