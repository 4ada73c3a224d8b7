// The history of the real widget's Live sessions: each keeps its whole audio and leaves a row in history.sqlite3,
// a reconnect replays the audio since the last text, and Retry sends a failed session's audio as one recording.
#include "audio/recording_file_reader.h"
#include "audio/wav_file.h"
#include "e2e/history_rows.h"
#include "fakes/tone_ear.h"

#include <QTest>
#include <cmath>

using namespace murmex::e2e;
using murmex::fakes::FakeSpeechService;

namespace
{

constexpr int TONE_RATE = 16000;
const QStringList TONE_WORDS = { QStringLiteral("One"), QStringLiteral(" two"), QStringLiteral(" three.") };

// Words spoken as tones (ToneEar): each is a burst of its word's tone, with the pauses between them, after the
// second of silence that the capture start swallows. Written as 16-bit mono WAV.
QString tone_wav(const DesktopRig &rig, const QString &name)
{
    struct Part {
        int word; // -1 for a pause
        double seconds;
    };
    const QList<Part> parts
        = { { -1, 1.0 }, { 0, 0.5 }, { -1, 0.8 }, { 1, 0.6 }, { -1, 0.6 }, { 2, 0.5 }, { -1, 1.0 } };
    QByteArray pcm;
    for (const Part &part : parts) {
        const int frames = int(part.seconds * TONE_RATE);
        const double hz = (part.word + 1) * murmex::fakes::ToneEar::STEP_HZ;
        for (int i = 0; i < frames; ++i) {
            const auto sample
                = qint16(part.word < 0 ? 0 : std::lround(12000 * std::sin(2 * M_PI * hz * i / TONE_RATE)));
            pcm.append(reinterpret_cast<const char *>(&sample), 2);
        }
    }
    const QByteArray header = murmex::audio::wav_header(std::size_t(pcm.size() / 2), 1, TONE_RATE);
    const QString path = QDir(rig.folder()).filePath(name + QStringLiteral(".wav"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(header + pcm) != header.size() + pcm.size())
        return {};
    return path;
}

// The tone words a kept recording holds, read from the file as any reader would.
QString heard_in(const QString &recording)
{
    murmex::audio::RecordingFileReader reader;
    if (!reader.open(recording) || reader.sample_rate() != TONE_RATE)
        return QStringLiteral("unreadable: ") + reader.error();
    std::vector<float> samples;
    for (murmex::audio::AudioBuffer block = reader.read(1920); !block.samples.empty(); block = reader.read(1920))
        samples.insert(samples.end(), block.samples.begin(), block.samples.end());
    return murmex::fakes::tone_words_in(samples, TONE_RATE, TONE_WORDS, 800);
}

// A Live session in which the user says the tone words while a realtime service that hears nothing drops every
// connection: the session gives up after the reconnects the runtime configuration allows (two) and ends failed.
void fail_every_stream(DesktopRig &rig, Desk &desk)
{
    const auto service = [&rig](auto call) { return rig.speech.with(call); };
    service([](FakeSpeechService &fake) {
        fake.level_threshold = 32767;
        return 0;
    });
    const QString wav = tone_wav(rig, QStringLiteral("words"));
    QVERIFY(!wav.isEmpty());
    CHECKED(open_desk(rig, { { "mode", "Live" }, { "source", "mic" } }, desk));
    CHECKED(start_session(rig, desk, "live_started"));
    QTRY_COMPARE_WITH_TIMEOUT(newest_status(rig), QStringLiteral("interrupted"), START_TIMEOUT_MS);
    CHECKED(play(rig, wav));
    for (int stream = 1; stream <= 3; ++stream) {
        QTRY_COMPARE_WITH_TIMEOUT(service([](FakeSpeechService &fake) { return fake.open_connections; }), stream,
                                  FLOW_TIMEOUT_MS);
        service([](FakeSpeechService &fake) {
            fake.drop_connections();
            return 0;
        });
        QTRY_COMPARE_WITH_TIMEOUT(count_of(rig, "live_error"), stream, FLOW_TIMEOUT_MS);
    }
    QTRY_COMPARE_WITH_TIMEOUT(newest_status(rig), QStringLiteral("failed"), FLOW_TIMEOUT_MS);
}

} // namespace

class TestE2eLiveHistory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(DesktopRig::missing_parts().isEmpty(),
                 qPrintable("the test desktop lacks: " + DesktopRig::missing_parts()));
    }

    // Given a realtime service that hears nothing and whose connections drop, when the user speaks in Live mode and
    // every stream fails, then the session ends failed with the error, and its row keeps a complete recording of
    // the whole session, every word in it.
    void failed_live_session_keeps_its_audio()
    {
        DesktopRig rig;
        Desk desk;
        CHECKED(fail_every_stream(rig, desk));

        const Row row = *newest_row(rig);
        QVERIFY(!row.error.isEmpty());
        QVERIFY(rig.target_text().isEmpty());
        QCOMPARE(heard_in(row.audio_path), TONE_WORDS.join(QString()));
    }

    // Given a Live session whose every stream failed, when the service hears again and the user presses Retry,
    // then the session's audio is sent as one recording: what was said is typed, and the session's row is
    // delivered with its audio gone.
    void retry_of_a_failed_live_session_types_what_was_said()
    {
        DesktopRig rig;
        Desk desk;
        CHECKED(fail_every_stream(rig, desk));
        const qint64 failed_row = newest_row(rig)->id;
        rig.speech.with([](FakeSpeechService &fake) {
            fake.level_threshold = 800;
            fake.tone_words = TONE_WORDS;
            return 0;
        });

        CHECKED(start_session(rig, desk, "retry_started"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.target_text(), TONE_WORDS.join(QString()), FLOW_TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(newest_status(rig), QStringLiteral("delivered"), FLOW_TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(kept_recordings(rig), 0, FLOW_TIMEOUT_MS);
        const Row row = *newest_row(rig);
        QCOMPARE(row.id, failed_row);
        QCOMPARE(row.text, TONE_WORDS.join(QString()));
        QVERIFY(row.error.isEmpty());
        QCOMPARE(count_of(rig, "live_started"), 1);
    }

    void live_reconnect_types_every_word_once_data()
    {
        QTest::addColumn<bool>("stop_at_drop");
        QTest::addColumn<QString>("said");
        QTest::newRow("reconnected") << false << "One two three.";
        QTest::newRow("stopped while reconnecting") << true << "One two";
    }

    // Given a realtime connection that drops in the middle of a word, when the session reconnects, then the new
    // stream hears the audio since the last text, so every word is typed exactly once; a stop before the reconnect
    // still gets the words up to the stop. The delivered session's row has the text and no audio is left.
    void live_reconnect_types_every_word_once()
    {
        QFETCH(bool, stop_at_drop);
        QFETCH(QString, said);
        DesktopRig rig;
        const auto service = [&rig](auto call) { return rig.speech.with(call); };
        service([](FakeSpeechService &fake) {
            fake.tone_words = TONE_WORDS;
            fake.drop_in_word = 2;
            return 0;
        });
        const QString wav = tone_wav(rig, QStringLiteral("words"));
        QVERIFY(!wav.isEmpty());
        Desk desk;
        CHECKED(open_desk(rig, { { "mode", "Live" }, { "source", "mic" } }, desk));
        CHECKED(start_session(rig, desk, "live_started"));
        QProcess *player = rig.play_sound(wav);
        // The reconnect waits 0.7 s after the drop.
        if (stop_at_drop) {
            QTRY_COMPARE_WITH_TIMEOUT(count_of(rig, "live_error"), 1, FLOW_TIMEOUT_MS);
            QVERIFY(rig.click(DesktopRig::action_button(desk.widget.rect)));
        }
        QTRY_VERIFY_WITH_TIMEOUT(player->state() == QProcess::NotRunning, FLOW_TIMEOUT_MS);
        if (!stop_at_drop) {
            QTRY_COMPARE_WITH_TIMEOUT(service([](FakeSpeechService &fake) { return fake.words_told; }), 3,
                                      FLOW_TIMEOUT_MS);
            QVERIFY(rig.click(DesktopRig::action_button(desk.widget.rect)));
        }

        QTRY_COMPARE_WITH_TIMEOUT(rig.target_text(), said, FLOW_TIMEOUT_MS);
        QCOMPARE(count_of(rig, "live_error"), 1);
        QCOMPARE(service([](FakeSpeechService &fake) { return fake.open_connections; }), 2);
        QTRY_COMPARE_WITH_TIMEOUT(newest_status(rig), QStringLiteral("delivered"), FLOW_TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(kept_recordings(rig), 0, FLOW_TIMEOUT_MS);
        const Row row = *newest_row(rig);
        QCOMPARE(row.text, said);
        QVERIFY(row.audio_path.isEmpty());
    }

    // Given a Live session under way, when the user cancels it, then its row says cancelled and its audio is gone.
    void cancelled_live_session_leaves_no_audio()
    {
        DesktopRig rig;
        Desk desk;
        CHECKED(open_desk(rig, { { "mode", "Live" } }, desk));
        CHECKED(start_session(rig, desk, "live_started"));
        QTRY_COMPARE_WITH_TIMEOUT(newest_status(rig), QStringLiteral("interrupted"), START_TIMEOUT_MS);
        QCOMPARE(kept_recordings(rig), 1);
        QProcess *cancel = rig.start_murmex({ QStringLiteral("--cancel") });
        QVERIFY(cancel->waitForFinished(START_TIMEOUT_MS));
        QCOMPARE(cancel->exitCode(), 0);

        QTRY_COMPARE_WITH_TIMEOUT(newest_status(rig), QStringLiteral("cancelled"), FLOW_TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(kept_recordings(rig), 0, FLOW_TIMEOUT_MS);
    }
};

QTEST_MAIN(TestE2eLiveHistory)
#include "test_e2e_live_history.moc"
