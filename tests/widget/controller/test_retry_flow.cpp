#include "session_fakes.h"

#include <QFileInfo>

using namespace fakes;

namespace
{

// A Batch dictation whose transcription fails, with its take kept by the history.
void failed_dictation(Harness &h)
{
    h.with_history = true;
    h.transcribe_error = QStringLiteral("Service unavailable.");
    h.make();
    h.begin_recording();
    h.app->run_action_handler();
    h.settle();
    QTRY_COMPARE(h.view.action, QStringLiteral("Retry"));
}

// A Live session's audio: a file in the recordings folder from the start, as the take writes it.
class FakeLiveAudio : public LiveAudio
{
public:
    explicit FakeLiveAudio(const QString &folder)
        : _path(QDir(folder).filePath(QStringLiteral("live-take.ogg")))
    {
        QDir().mkpath(folder);
        QFile file(_path);
        if (file.open(QIODevice::WriteOnly))
            file.write("OggS");
    }
    void use_source(const QString &) override { }
    void finish() override { }
    QString path() const override { return _path; }
    qint64 duration_ms() const override { return 1000; }

private:
    QString _path;
};

} // namespace

class TestRetryFlow : public QObject
{
    Q_OBJECT

private slots:
    // Given a failed transcription, then the error is shown and the button offers Retry. Retry asks for a target
    // as Start does and sends the kept take, not a new recording: a failure offers Retry again, a cancelled target
    // keeps the offer, and an answer is typed and leads back to Start.
    void retry_sends_the_kept_take_again()
    {
        Harness h;
        failed_dictation(h);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(h.view.snacks, QStringList { "Service unavailable." });
        QCOMPARE(h.view.state, ActionState::retry);

        h.begin_recording();
        QTRY_COMPARE(h.view.action, QStringLiteral("Retry"));
        QCOMPARE(h.events_of("retry_started").size(), size_t(1));

        h.app->run_action_handler();
        h.settle();
        QCOMPARE(h.view.action, QStringLiteral("Cancel"));
        h.app->run_action_handler();
        QCOMPARE(h.view.action, QStringLiteral("Retry"));

        h.transcribe_error.clear();
        h.begin_recording();
        QTRY_COMPARE(h.typed(), QStringList { "type:hello there" });
        QTRY_COMPARE(h.view.action, QStringLiteral("Start"));
        QCOMPARE(h.recorders_started.size(), 1);
        QCOMPARE(h.uploads_from_kept.size(), 2);
        QVERIFY(QFileInfo(h.uploads_from_kept[0]).fileName().startsWith("recording-"));
        QCOMPARE(h.uploads_from_kept[1], h.uploads_from_kept[0]);
    }

    // Given the button offering Retry, when the shortcut is pressed, then the retry types into the focused window
    // with no target click; the minimised button instead starts a new recording and the offer is gone.
    void shortcut_retries_and_the_minimised_button_starts_anew()
    {
        Harness h;
        failed_dictation(h);
        if (QTest::currentTestFailed())
            return;
        h.transcribe_error.clear();
        h.app->_on_shortcut(true);
        h.app->_on_shortcut(false);
        QTRY_COMPARE(h.typed(), QStringList { "type:hello there" });
        QTRY_COMPARE(h.view.action, QStringLiteral("Start"));
        QCOMPARE(h.listeners.size(), size_t(1)); // the first dictation's only

        Harness fresh;
        failed_dictation(fresh);
        if (QTest::currentTestFailed())
            return;
        fresh.app->_on_action_click();
        fresh.settle();
        QCOMPARE(fresh.view.action, QStringLiteral("Cancel"));
        fresh.press(100, 100);
        fresh.settle();
        QCOMPARE(fresh.recorders_started.size(), 2);
        QVERIFY(fresh.uploads_from_kept.isEmpty());
    }

    void failed_live_session_offers_retry_data()
    {
        QTest::addColumn<QString>("error");
        QTest::newRow("the reconnects gave up") << "socket closed";
        QTest::newRow("the key was refused") << "Unauthorized (HTTP 401).";
    }

    // Given a Live session whose stream fails for good, then the button offers Retry, and Retry sends the
    // session's audio as one recording and types its text.
    void failed_live_session_offers_retry()
    {
        QFETCH(QString, error);
        Harness h(Record { { "mode", "Live" }, { "live_retry_limit", 0 } });
        h.with_history = true;
        SessionPorts ports = h.ports();
        ports.make_live_audio = [](const QString &folder, int) { return std::make_shared<FakeLiveAudio>(folder); };
        h.app = std::make_unique<SessionController>(h.view, std::move(ports));
        h.begin_recording();
        h.stream()->callbacks.on_error(error, LiveErrorKind::connection);
        h.settle();
        QTRY_COMPARE(h.view.action, QStringLiteral("Retry"));

        h.begin_recording();
        QTRY_COMPARE(h.typed(), QStringList { "type:hello there" });
        QTRY_COMPARE(h.view.action, QStringLiteral("Start"));
        QCOMPARE(h.uploads_from_kept.size(), 1);
        QCOMPARE(QFileInfo(h.uploads_from_kept[0]).fileName(), QStringLiteral("live-take.ogg"));
        QCOMPARE(h.streams.size(), size_t(1));
    }
};

QTEST_GUILESS_MAIN(TestRetryFlow)
#include "test_retry_flow.moc"
