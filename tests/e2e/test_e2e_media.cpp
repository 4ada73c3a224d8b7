// What a microphone recording does to the rest of the computer's sound, on the test desktop's sound server: other
// applications' playback is turned down or muted meanwhile and put back exactly afterwards, even after the widget
// was killed, and a short cue plays on the output as the recording starts and as it stops.
#include "e2e/desk_steps.h"

#include <QScopeGuard>
#include <QTest>
#include <algorithm>
#include <cmath>

using namespace murmex::e2e;
using murmex::fakes::FakeSpeechService;

namespace
{

constexpr const char *MUSIC = "e2e music";
// The level the user gave the music, which every end of a recording must give back.
constexpr int MUSIC_LEVEL = 45875;

struct Level {
    QList<int> volume;
    bool muted = false;
    bool operator==(const Level &) const = default;
};

char *toString(const Level &level)
{
    QStringList channels;
    for (int channel : level.volume)
        channels << QString::number(channel);
    return qstrdup(qPrintable(channels.join(',') + (level.muted ? " muted" : "")));
}

// The stream of the given application as the sound server reports it; empty when it plays none.
std::optional<std::pair<int, Level>> stream_of(const QString &application)
{
    const Json streams = Json::parse(
        DesktopRig::run(QStringLiteral("pactl"), { "--format=json", "list", "sink-inputs" }).toStdString(), nullptr,
        false);
    if (!streams.is_array())
        return std::nullopt;
    for (const Json &stream : streams) {
        if (stream.value("/properties/application.name"_json_pointer, std::string()) != application.toStdString())
            continue;
        Level level;
        for (const auto &[channel, value] : stream.at("volume").items())
            level.volume << value.at("value").get<int>();
        level.muted = stream.at("mute").get<bool>();
        return std::make_pair(stream.at("index").get<int>(), level);
    }
    return std::nullopt;
}

Level music_level()
{
    const auto stream = stream_of(QString::fromLatin1(MUSIC));
    return stream ? stream->second : Level {};
}

// What the user does in the desktop's sound settings.
void set_music_level(int level)
{
    const QString index = QString::number(stream_of(QString::fromLatin1(MUSIC))->first);
    DesktopRig::run(QStringLiteral("pactl"), { "set-sink-input-volume", index, QString::number(level) });
    QTRY_COMPARE(music_level().volume, (QList<int> { level, level }));
}

// Another application playing on the system output, at a level of the user's choosing.
void play_music(QProcess &music)
{
    music.setStandardInputFile(QStringLiteral("/dev/zero"));
    music.start(QStringLiteral("pacat"),
                { "--playback", "--device=speaker", QStringLiteral("--client-name=") + MUSIC, "--format=s16le",
                  "--rate=16000", "--channels=2" });
    QVERIFY(music.waitForStarted());
    QTRY_VERIFY(stream_of(QString::fromLatin1(MUSIC)).has_value());
    CHECKED(set_music_level(MUSIC_LEVEL));
}

void run_ok(DesktopRig &rig, const QStringList &arguments)
{
    QProcess *process = rig.start_murmex(arguments);
    QVERIFY(process->waitForFinished(START_TIMEOUT_MS));
    QCOMPARE(process->exitCode(), 0);
}

void open_widget(DesktopRig &rig, const Json &config, QProcess *&murmex)
{
    rig.write_config(config);
    murmex = rig.start_murmex();
    QVERIFY(rig.wait_for_window(QStringLiteral("Murmex"), START_TIMEOUT_MS));
}

// Stretches of sound in 16-bit mono samples, told apart by a tenth of a second of silence or more.
int sounds_in(const QByteArray &raw, int sample_rate)
{
    const auto *samples = reinterpret_cast<const qint16 *>(raw.constData());
    const qsizetype count = raw.size() / 2;
    const int block = sample_rate / 100;
    int sounds = 0;
    int quiet_blocks = 10;
    for (qsizetype start = 0; start + block <= count; start += block) {
        int peak = 0;
        for (int i = 0; i < block; ++i)
            peak = std::max(peak, std::abs(int(samples[start + i])));
        if (peak > 2000) {
            if (quiet_blocks >= 10)
                ++sounds;
            quiet_blocks = 0;
        } else {
            ++quiet_blocks;
        }
    }
    return sounds;
}

} // namespace

Q_DECLARE_METATYPE(Level)

class TestE2eMedia : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(DesktopRig::missing_parts().isEmpty(),
                 qPrintable("the test desktop lacks: " + DesktopRig::missing_parts()));
    }

    void playback_is_quiet_while_the_microphone_records_data()
    {
        QTest::addColumn<QString>("duck_media");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("end");
        QTest::addColumn<Level>("meanwhile");
        // The level the user gives the music while it is turned down, 0 for none: the user's choice stays.
        QTest::addColumn<int>("user_level");
        const Level untouched { { MUSIC_LEVEL, MUSIC_LEVEL }, false };
        const int lowered = int(std::lround(MUSIC_LEVEL * 0.2));
        QTest::newRow("lower, Stop") << "lower"
                                     << "mic"
                                     << "--stop" << Level { { lowered, lowered }, false } << 0;
        QTest::newRow("mute, Cancel") << "mute"
                                      << "mic"
                                      << "--cancel" << Level { { MUSIC_LEVEL, MUSIC_LEVEL }, true } << 0;
        QTest::newRow("off") << "off"
                             << "mic"
                             << "--cancel" << untouched << 0;
        QTest::newRow("system audio") << "lower"
                                      << "system"
                                      << "--cancel" << untouched << 0;
        QTest::newRow("changed by the user meanwhile") << "lower"
                                                       << "mic"
                                                       << "--stop" << Level { { lowered, lowered }, false } << 30000;
    }

    // Given music playing at a level of the user's, when a dictation runs from `murmex --start` to its end, then
    // the music is turned down (or muted) while the microphone records, never for system audio, and has exactly
    // its level back once the dictation stopped or was cancelled, unless the user gave it another one meanwhile.
    void playback_is_quiet_while_the_microphone_records()
    {
        QFETCH(QString, duck_media);
        QFETCH(QString, source);
        QFETCH(QString, end);
        QFETCH(Level, meanwhile);
        QFETCH(int, user_level);
        DesktopRig rig;
        QProcess music;
        CHECKED(play_music(music));
        const Level before = music_level();
        QProcess *murmex = nullptr;
        CHECKED(open_widget(
            rig,
            { { "duck_media", duck_media.toStdString() }, { "source", source.toStdString() }, { "sounds", false } },
            murmex));

        CHECKED(run_ok(rig, { "--start" }));
        QTRY_VERIFY_WITH_TIMEOUT(rig.event("recording_started").has_value(), FLOW_TIMEOUT_MS);
        QCOMPARE(music_level(), meanwhile);
        if (user_level)
            CHECKED(set_music_level(user_level));
        CHECKED(run_ok(rig, { end }));
        const Level after = user_level ? Level { { user_level, user_level }, false } : before;
        QTRY_COMPARE(music_level(), after);
        QVERIFY(!QFile::exists(QDir(rig.folder()).filePath(QStringLiteral("lowered-streams.json"))));
    }

    // Given the music turned down by a recording, when the widget is killed, then the music stays down, and the
    // next start of the widget gives it exactly its level back.
    void a_killed_widget_gives_the_level_back_at_its_next_start()
    {
        DesktopRig rig;
        QProcess music;
        CHECKED(play_music(music));
        const Level before = music_level();
        QProcess *murmex = nullptr;
        CHECKED(open_widget(rig, { { "sounds", false } }, murmex));
        CHECKED(run_ok(rig, { "--start" }));
        QTRY_VERIFY_WITH_TIMEOUT(rig.event("recording_started").has_value(), FLOW_TIMEOUT_MS);
        QVERIFY(music_level() != before);
        const QString record = QDir(rig.folder()).filePath(QStringLiteral("lowered-streams.json"));
        QCOMPARE(QFile::permissions(record),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

        murmex->kill();
        QVERIFY(murmex->waitForFinished());
        QTest::qWait(500);
        QVERIFY(music_level() != before);

        CHECKED(open_widget(rig, { { "sounds", false } }, murmex));
        QTRY_COMPARE(music_level(), before);
        QVERIFY(!QFile::exists(record));
    }

    void cues_sound_on_the_output_data()
    {
        QTest::addColumn<bool>("sounds");
        QTest::addColumn<int>("heard");
        QTest::newRow("on") << true << 2;
        QTest::newRow("off") << false << 0;
    }

    // Given a microphone that hears the speakers, as one in the open does, when a dictation starts and stops, then
    // the start cue and the stop cue are heard on the output with the sounds on, and nothing with them off; the
    // uploaded recording holds neither.
    void cues_sound_on_the_output()
    {
        QFETCH(bool, sounds);
        QFETCH(int, heard);
        DesktopRig::run(QStringLiteral("pactl"), { "set-default-source", "speaker.monitor" });
        const auto microphone_back = qScopeGuard([] {
            DesktopRig::run(QStringLiteral("pactl"), { "set-default-source", "vmic" });
        });
        DesktopRig rig;
        QProcess *murmex = nullptr;
        CHECKED(open_widget(rig, { { "sounds", sounds }, { "duck_media", "off" }, { "silence_trim_enabled", false } },
                            murmex));
        const QString heard_path = QDir(rig.folder()).filePath(QStringLiteral("output.raw"));
        QProcess output;
        output.start(QStringLiteral("parec"),
                     { "--device=speaker.monitor", "--format=s16le", "--rate=24000", "--channels=1",
                       "--latency-msec=20", "--raw", heard_path });
        QVERIFY(output.waitForStarted());
        QTest::qWait(500);

        CHECKED(run_ok(rig, { "--start" }));
        QTRY_VERIFY_WITH_TIMEOUT(rig.event("recording_started").has_value(), FLOW_TIMEOUT_MS);
        QTest::qWait(1000);
        CHECKED(run_ok(rig, { "--stop" }));
        QTRY_VERIFY_WITH_TIMEOUT(rig.event("batch_transcribed").has_value(), FLOW_TIMEOUT_MS);
        QTest::qWait(1000);
        output.terminate();
        QVERIFY(output.waitForFinished());

        QFile file(heard_path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(sounds_in(file.readAll(), 24000), heard);
        const murmex::fakes::UploadAudio upload
            = rig.speech.with([](FakeSpeechService &service) { return service.rest_audio; });
        QVERIFY2(upload.seconds() > 0.0, qPrintable(upload.error));
        QVERIFY2(upload.rms() < 0.001, qPrintable(QString::number(upload.rms())));
        QVERIFY(std::all_of(upload.samples.begin(), upload.samples.end(),
                            [](float sample) { return std::abs(sample) < 0.02f; }));
    }
};

QTEST_MAIN(TestE2eMedia)
#include "test_e2e_media.moc"
