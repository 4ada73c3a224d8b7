// The dictation history of the real widget: each Batch dictation leaves a row in history.sqlite3 beside the event
// log, and its recording stays until the text was delivered.
#include "audio/recording_file_reader.h"
#include "audio/wav_file.h"
#include "e2e/desk_steps.h"
#include "fakes/tone_ear.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <cmath>

using namespace murmex::e2e;
using murmex::fakes::FakeSpeechService;

namespace
{

struct Row {
    QString status;
    QString text;
    QString error;
    QString audio_path;
    QString target_app;
};

// The newest row, read through a connection of its own, as any other reader of the file would.
std::optional<Row> newest_row(const DesktopRig &rig)
{
    std::optional<Row> row;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("e2e_history"));
        db.setDatabaseName(QDir(rig.folder()).filePath(QStringLiteral("history.sqlite3")));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral(
                    "SELECT status, text, error, audio_path, target_app FROM dictations ORDER BY id DESC "
                    "LIMIT 1"))
                && query.next())
                row = Row { query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                            query.value(3).toString(), query.value(4).toString() };
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("e2e_history"));
    return row;
}

QString newest_status(const DesktopRig &rig)
{
    const auto row = newest_row(rig);
    return row ? row->status : QString();
}

int kept_recordings(const DesktopRig &rig)
{
    return int(QDir(QDir(rig.folder()).filePath(QStringLiteral("recordings"))).entryList(QDir::Files).size());
}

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
    murmex::fakes::ToneEar ear(TONE_RATE, 800);
    QString words;
    const auto tell = [&](std::optional<int> word) {
        if (word)
            words += TONE_WORDS.value(*word, QStringLiteral(" ?"));
    };
    for (murmex::audio::AudioBuffer block = reader.read(1920); !block.samples.empty(); block = reader.read(1920)) {
        QByteArray pcm;
        for (const float sample : block.samples) {
            const auto value = qint16(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767));
            pcm.append(reinterpret_cast<const char *>(&value), 2);
        }
        tell(ear.hear(pcm));
    }
    tell(ear.end());
    return words;
}

} // namespace

class TestE2eHistory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(DesktopRig::missing_parts().isEmpty(),
                 qPrintable("the test desktop lacks: " + DesktopRig::missing_parts()));
    }

    void batch_dictation_leaves_a_row_data()
    {
        QTest::addColumn<int>("rest_status");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("recordings");
        QTest::newRow("typed") << 200 << "delivered" << 0;
        QTest::newRow("service unavailable") << 503 << "failed" << 1;
    }

    // Given a speech service that answers or fails, when the user dictates in Batch mode, then the history row names
    // the target's application and ends delivered with the text and no audio left, or failed with the error and the
    // recording kept for another try.
    void batch_dictation_leaves_a_row()
    {
        QFETCH(int, rest_status);
        QFETCH(QString, status);
        QFETCH(int, recordings);
        DesktopRig rig;
        rig.speech.with([rest_status](FakeSpeechService &service) {
            service.transcription_text = QStringLiteral("Hello world.");
            service.rest_status = rest_status;
            return 0;
        });
        Desk desk;
        CHECKED(open_desk(rig, { { "mode", "Batch" } }, desk));
        CHECKED(start_session(rig, desk, "recording_started"));
        QTRY_COMPARE_WITH_TIMEOUT(newest_status(rig), QStringLiteral("interrupted"), START_TIMEOUT_MS);
        CHECKED(play(rig, rig.speech_wav(QStringLiteral("Hello world."))));
        QVERIFY(rig.click(DesktopRig::action_button(desk.widget.rect)));

        QTRY_COMPARE_WITH_TIMEOUT(newest_status(rig), status, FLOW_TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(kept_recordings(rig), recordings, FLOW_TIMEOUT_MS);
        const Row row = *newest_row(rig);
        QCOMPARE(row.target_app, QStringLiteral("target_window"));
        if (rest_status == 200) {
            QCOMPARE(rig.target_text(), QStringLiteral("Hello world."));
            QCOMPARE(row.text, QStringLiteral("Hello world."));
            QVERIFY(row.audio_path.isEmpty());
        } else {
            QVERIFY(rig.target_text().isEmpty());
            QVERIFY(!row.error.isEmpty());
            QVERIFY(QFile::exists(row.audio_path));
        }
    }

    // Given a realtime service that hears nothing and whose connections drop, when the user speaks in Live mode and
    // every stream fails, then the session ends failed with the error, and its row keeps a complete recording of
    // the whole session, every word in it.
    void failed_live_session_keeps_its_audio()
    {
        DesktopRig rig;
        const auto service = [&rig](auto call) { return rig.speech.with(call); };
        service([](FakeSpeechService &fake) {
            fake.level_threshold = 32767;
            return 0;
        });
        const QString wav = tone_wav(rig, QStringLiteral("words"));
        QVERIFY(!wav.isEmpty());
        Desk desk;
        CHECKED(open_desk(rig, { { "mode", "Live" }, { "source", "mic" } }, desk));
        CHECKED(start_session(rig, desk, "live_started"));
        QTRY_COMPARE_WITH_TIMEOUT(newest_status(rig), QStringLiteral("interrupted"), START_TIMEOUT_MS);
        CHECKED(play(rig, wav));
        // The web service's runtime configuration allows two reconnects.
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
        const Row row = *newest_row(rig);
        QVERIFY(!row.error.isEmpty());
        QVERIFY(rig.target_text().isEmpty());
        QCOMPARE(heard_in(row.audio_path), TONE_WORDS.join(QString()));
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

QTEST_MAIN(TestE2eHistory)
#include "test_e2e_history.moc"
