#include "audio/system_audio.h"
#include "core/config.h"
#include "settings/audio_diagnostic.h"
#include "settings/settings_window.h"

#include "support/virtual_sound_devices.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <nlohmann/json.hpp>

using murmex::settings::AudioDiagnostic;
using murmex::settings::SettingsWindow;
namespace config = murmex::config;

namespace
{

int run(const QString &program, const QStringList &arguments)
{
    return QProcess::execute(program, arguments);
}

QByteArray wav_of(const QList<qint16> &samples, int channels)
{
    QByteArray data;
    for (qint16 sample : samples) {
        char bytes[2];
        qToLittleEndian(sample, bytes);
        data.append(bytes, 2);
    }
    QByteArray fmt(16, '\0');
    qToLittleEndian<quint16>(1, fmt.data());
    qToLittleEndian<quint16>(channels, fmt.data() + 2);
    qToLittleEndian<quint32>(16000, fmt.data() + 4);
    const auto chunk = [](const char *id, const QByteArray &body) {
        QByteArray out(id, 4);
        char size[4];
        qToLittleEndian<quint32>(body.size(), size);
        return out + QByteArray(size, 4) + body;
    };
    const QByteArray body = QByteArray("WAVE") + chunk("fmt ", fmt) + chunk("data", data);
    return chunk("RIFF", body);
}

constexpr int DIAGNOSTIC_TIMEOUT_MS = 30000;
constexpr double LIVE_LATENCY_USEC = 100000;

// A null sink that no client asks for a short latency renders two seconds ahead, and looks at a new stream only
// when that block runs out: its monitor, and vmic that remaps micfeed's monitor, can leave a fresh recording
// without a single buffer for up to two seconds, the whole length of a probe. A real microphone delivers at once.
// The sink behaves like one when a player with a short latency feeds it and the sink has caught up with it.
bool sink_is_live(const QString &sink)
{
    QProcess pactl;
    pactl.start("pactl", { "--format=json", "list", "sinks" });
    if (!pactl.waitForFinished(10000))
        return false;
    const auto sinks = nlohmann::json::parse(pactl.readAllStandardOutput().toStdString(), nullptr, false);
    if (!sinks.is_array())
        return false;
    for (const auto &entry : sinks)
        if (entry.value("name", "") == sink.toStdString() && entry.contains("latency")) {
            const auto &latency = entry["latency"];
            return latency.value("configured", LIVE_LATENCY_USEC + 1) <= LIVE_LATENCY_USEC
                && latency.value("actual", LIVE_LATENCY_USEC + 1) <= LIVE_LATENCY_USEC;
        }
    return false;
}

} // namespace

// The diagnostic with the real recorder on the test desktop's PulseAudio.
class TestAudioDiagnostic : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    QString _speech;
    QString _temp;
    bool _devices_removed = false;

    QStringList recordings() const { return QDir(_temp).entryList({ "voxtral_*.wav" }, QDir::Files); }

    void restore_devices()
    {
        run("pactl", { "unload-module", "module-remap-source" });
        run("pactl", { "unload-module", "module-null-sink" });
        murmex::test_support::load_virtual_sound_devices();
    }

    // Plays the speech into a sink, asking for a short latency, for as long as the returned process lives; the
    // speech outlasts any wait for a diagnostic.
    std::unique_ptr<QProcess, void (*)(QProcess *)> play(const QString &sink)
    {
        std::unique_ptr<QProcess, void (*)(QProcess *)> player(new QProcess, [](QProcess *process) {
            process->kill();
            process->waitForFinished();
            delete process;
        });
        player->start("paplay", { "--latency-msec=50", "--device=" + sink, _speech });
        if (!player->waitForStarted())
            qWarning("paplay did not start: %s", qPrintable(player->errorString()));
        return player;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        qputenv("MURMEX_CONFIG_DIR", _dir.path().toUtf8());
        _temp = QDir(_dir.path()).filePath("tmp");
        QVERIFY(QDir().mkpath(_temp));
        qputenv("TMPDIR", _temp.toUtf8());
        if (qEnvironmentVariableIsEmpty("MURMEX_TEST_ENV"))
            QSKIP("needs the test desktop: scripts/test-env start DIR && . DIR/env");
        // given a spoken phrase, said over and over for longer than a test waits for a diagnostic
        const QString raw = QDir(_dir.path()).filePath("raw.wav");
        _speech = QDir(_dir.path()).filePath("speech.wav");
        QCOMPARE(run("espeak-ng", { "-w", raw, "Testing the microphone and the system sound, one two three." }), 0);
        QCOMPARE(run("sox", { raw, _speech, "pad", "0.3", "0", "repeat", "14" }), 0);
        QProcess length;
        length.start("soxi", { "-D", _speech });
        QVERIFY(length.waitForFinished());
        QVERIFY(length.readAllStandardOutput().trimmed().toDouble() * 1000 > DIAGNOSTIC_TIMEOUT_MS);
    }

    void cleanup()
    {
        if (_devices_removed)
            restore_devices();
        _devices_removed = false;
    }

    void levels_of_a_file_data()
    {
        QTest::addColumn<QByteArray>("wav");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("line");
        QTest::newRow("loud") << wav_of({ 32767, -32767, 0, 0 }, 1) << true
                              << "Mic: RMS 0.7071 | Peak 1.0000 | signal detected";
        QTest::newRow("digital silence") << wav_of({ 0, 0, 0, 0 }, 1) << true
                                         << "Mic: RMS 0.0000 | Peak 0.0000 | low signal";
        // One click in a hundred samples: the RMS stays under its line, the peak decides.
        QList<qint16> click(100, 0);
        click[50] = 2622;
        QTest::newRow("click over the peak line")
            << wav_of(click, 1) << true << "Mic: RMS 0.0080 | Peak 0.0800 | signal detected";
        click[50] = 2500;
        QTest::newRow("click under both lines")
            << wav_of(click, 1) << true << "Mic: RMS 0.0076 | Peak 0.0763 | low signal";
        QTest::newRow("stereo frames are averaged")
            << wav_of({ 32767, -32767, 32767, 32767 }, 2) << true << "Mic: RMS 0.7071 | Peak 1.0000 | signal detected";
        QTest::newRow("no frames") << wav_of({}, 1) << false << "Mic: no audio frames captured";
        QTest::newRow("not a wave file") << QByteArray("garbage") << false << "Mic: no audio frames captured";
    }

    void levels_of_a_file()
    {
        QFETCH(QByteArray, wav);
        QFETCH(bool, ok);
        QFETCH(QString, line);
        const auto [measured_ok, message] = AudioDiagnostic::_measure(wav, "Mic");
        QCOMPARE(measured_ok, ok);
        QCOMPARE(message, line);
    }

    void silent_system_is_an_issue()
    {
        // given speech into the microphone and nothing on the speakers
        const auto mic = play("micfeed");
        QTRY_VERIFY_WITH_TIMEOUT(sink_is_live("micfeed"), 10000);
        SettingsWindow window;
        AudioDiagnostic diagnostic(&window);
        QSignalSpy finished(&diagnostic, &AudioDiagnostic::finished);
        diagnostic._run_audio_diagnostic();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, DIAGNOSTIC_TIMEOUT_MS);
        QVERIFY2(diagnostic.mic_text().endsWith("| Peak 1.0000 | signal detected"), qPrintable(diagnostic.mic_text()));
        QVERIFY2(diagnostic.system_text().startsWith("System: "), qPrintable(diagnostic.system_text()));
        QVERIFY(!diagnostic.system_text().contains("signal detected"));
        QCOMPARE(window.property("status_text").toString(), QString("Audio diagnostic found issues"));
        QCOMPARE(window.property("status_color").value<QColor>(), murmex::settings::WARNING);
        QCOMPARE(recordings(), QStringList());
    }

    void both_sources_heard()
    {
        const auto mic = play("micfeed");
        const auto system = play("speaker");
        QTRY_VERIFY_WITH_TIMEOUT(sink_is_live("micfeed") && sink_is_live("speaker"), 10000);
        SettingsWindow window;
        AudioDiagnostic diagnostic(&window);
        QSignalSpy finished(&diagnostic, &AudioDiagnostic::finished);
        diagnostic._run_audio_diagnostic();
        QVERIFY(diagnostic.running());
        QCOMPARE(window.property("status_text").toString(), QString("Running audio diagnostic..."));
        QCOMPARE(diagnostic.mic_text(), QString("Mic: testing..."));
        QCOMPARE(diagnostic.system_text(), QString("System: testing..."));
        // A second click while it runs starts nothing.
        diagnostic._run_audio_diagnostic();

        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, DIAGNOSTIC_TIMEOUT_MS);
        QTest::qWait(200);
        QCOMPARE(finished.count(), 1);
        const QString heard = QStringLiteral("^%1: RMS 0\\.\\d{4} \\| Peak 1\\.0000 \\| signal detected$");
        QVERIFY2(QRegularExpression(heard.arg("Mic")).match(diagnostic.mic_text()).hasMatch(),
                 qPrintable(diagnostic.mic_text()));
        QVERIFY2(QRegularExpression(heard.arg("System")).match(diagnostic.system_text()).hasMatch(),
                 qPrintable(diagnostic.system_text()));
        QCOMPARE(diagnostic.mic_color(), window.color("SUCCESS"));
        QCOMPARE(diagnostic.system_color(), window.color("SUCCESS"));
        QCOMPARE(window.property("status_text").toString(), QString("Audio diagnostic complete"));
        QCOMPARE(window.property("status_color").value<QColor>(), window.color("SUCCESS"));
        QVERIFY(!diagnostic.running());
        QCOMPARE(recordings(), QStringList());
    }

    void no_system_capture_device_gives_the_hint()
    {
        // given no output devices, hence no monitors to record the system sound from
        _devices_removed = true;
        run("pactl", { "unload-module", "module-remap-source" });
        run("pactl", { "unload-module", "module-null-sink" });

        const auto [ok, message] = AudioDiagnostic::_diagnostic_probe("system", "System");
        QVERIFY(!ok);
        QCOMPARE(message, "System: " + murmex::audio::_system_audio_setup_hint());
        QCOMPARE(recordings(), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestAudioDiagnostic)
#include "test_audio_diagnostic.moc"
