// Dictation driven from the command line, as a desktop's own shortcut settings run it: `murmex --toggle`, `--start`,
// `--stop` and `--cancel` reach this account's running widget and no other account's.
#include "e2e/desk_steps.h"

#include <QLocalSocket>
#include <QStandardPaths>
#include <QTest>
#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace murmex::e2e;
using murmex::fakes::FakeSpeechService;

namespace
{

const QString NOTHING_TO_STOP = QStringLiteral("Murmex is not dictating: there is nothing to stop.");

struct Outcome {
    int code = -1;
    QString out;
    QString err;
};

// Runs murmex with the arguments to its end, as a desktop's key binding would.
Outcome run_murmex(DesktopRig &rig, const QStringList &arguments)
{
    QProcess *process = rig.start_murmex(arguments);
    if (!process->waitForFinished(START_TIMEOUT_MS))
        return {};
    return { process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1,
             QString::fromUtf8(process->readAllStandardOutput()), QString::fromUtf8(process->readAllStandardError()) };
}

void focus_target(DesktopRig &rig, const Desk &desk)
{
    QVERIFY(rig.click(DesktopRig::free_point(desk.target.rect, desk.widget.rect)));
    QTRY_COMPARE(DesktopRig::run(QStringLiteral("xdotool"), { QStringLiteral("getwindowfocus") }).trimmed(),
                 desk.target.id);
}

int widget_width(const DesktopRig &rig)
{
    const std::optional<WindowBox> widget = rig.find_window(QStringLiteral("Murmex"));
    return widget ? widget->rect.width() : -1;
}

void expect_silent_success(const Outcome &outcome)
{
    QCOMPARE(outcome.code, 0);
    QCOMPARE(outcome.out, QString());
    QCOMPARE(outcome.err, QString());
}

} // namespace

class TestE2eCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(DesktopRig::missing_parts().isEmpty(),
                 qPrintable("the test desktop lacks: " + DesktopRig::missing_parts()));
    }

    void toggle_dictates_into_the_focused_window_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("Batch") << "Batch";
        QTest::newRow("Live") << "Live";
    }

    // Given the target focused and the widget running, when `murmex --toggle` runs, the user speaks, and it runs
    // again, then both runs end at once with status 0 and no output, and the target holds the words with no target
    // click asked for.
    void toggle_dictates_into_the_focused_window()
    {
        QFETCH(QString, mode);
        const bool live = mode == "Live";
        DesktopRig rig;
        rig.speech.with([](FakeSpeechService &service) {
            service.transcription_text = QStringLiteral("typed from the command line");
            service.deltas = { QStringLiteral("Typed from"), QStringLiteral(" the command line") };
            return 0;
        });
        Desk desk;
        CHECKED(open_desk(rig, { { "mode", mode.toStdString() } }, desk));
        CHECKED(focus_target(rig, desk));
        const QString wav = rig.speech_wav(QStringLiteral("Typed from the command line."));
        const QString started = live ? QStringLiteral("live_started") : QStringLiteral("recording_started");

        CHECKED(expect_silent_success(run_murmex(rig, { "--toggle" })));
        QTRY_VERIFY_WITH_TIMEOUT(rig.event(started).has_value(), FLOW_TIMEOUT_MS);
        CHECKED(play(rig, wav));
        CHECKED(expect_silent_success(run_murmex(rig, { "--toggle" })));

        const QString expected
            = live ? QStringLiteral("Typed from the command line") : QStringLiteral("typed from the command line");
        QTRY_COMPARE_WITH_TIMEOUT(rig.target_text(), expected, FLOW_TIMEOUT_MS);
        const QString finished = live ? QStringLiteral("live_completed") : QStringLiteral("batch_transcribed");
        QTRY_COMPARE_WITH_TIMEOUT(count_of(rig, finished), 1, FLOW_TIMEOUT_MS);
        QCOMPARE(count_of(rig, "target_selected"), 1);
        QCOMPARE(count_of(rig, "recording_stopping"), 1);
        QCOMPARE(desk.murmex->state(), QProcess::Running);
    }

    void cancel_throws_the_dictation_away_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("Batch") << "Batch";
        QTest::newRow("Live") << "Live";
    }

    // Given a dictation started with `murmex --start`, when the user speaks (Batch) and `murmex --cancel` runs,
    // then nothing is sent or typed and the widget is back to Ready: a further --cancel or --stop finds nothing to
    // stop, and the next --start begins a new dictation.
    void cancel_throws_the_dictation_away()
    {
        QFETCH(QString, mode);
        const bool live = mode == "Live";
        const QString started = live ? QStringLiteral("live_started") : QStringLiteral("recording_started");
        DesktopRig rig;
        Desk desk;
        CHECKED(open_desk(rig, { { "mode", mode.toStdString() } }, desk));
        CHECKED(focus_target(rig, desk));
        const QString wav = rig.speech_wav(QStringLiteral("This is never typed."));

        CHECKED(expect_silent_success(run_murmex(rig, { "--start" })));
        QTRY_VERIFY_WITH_TIMEOUT(rig.event(started).has_value(), FLOW_TIMEOUT_MS);
        // A second press while recording changes nothing.
        CHECKED(expect_silent_success(run_murmex(rig, { "--start" })));
        // Live types as the words come, so only Batch has words to throw away.
        if (!live)
            CHECKED(play(rig, wav));
        CHECKED(expect_silent_success(run_murmex(rig, { "--cancel" })));

        for (const char *request : { "--cancel", "--stop" }) {
            const Outcome again = run_murmex(rig, { request });
            QCOMPARE(again.code, 1);
            QCOMPARE(again.err.trimmed(), NOTHING_TO_STOP);
        }
        // A late delivery would show within this time.
        QTest::qWait(2000);
        QCOMPARE(rig.target_text(), QString());
        QCOMPARE(rig.upload_files(), QStringList());
        QCOMPARE(count_of(rig, "batch_transcribed"), 0);
        QCOMPARE(count_of(rig, "live_completed"), 0);
        QCOMPARE(count_of(rig, "recording_stopping"), 0);
        QCOMPARE(count_of(rig, started), 1);

        CHECKED(expect_silent_success(run_murmex(rig, { "--start" })));
        QTRY_COMPARE_WITH_TIMEOUT(count_of(rig, started), 2, FLOW_TIMEOUT_MS);
    }

    // Given no widget running, when `murmex --stop` or `--cancel` runs, then it says there is nothing to stop and
    // ends with status 1, opening nothing; when `murmex --start` runs on a key's press and `--stop` on its release
    // (push-to-talk), then the first run becomes the widget and dictates into the focused window.
    void push_to_talk_opens_the_widget_when_none_runs()
    {
        DesktopRig rig;
        rig.speech.with([](FakeSpeechService &service) {
            service.transcription_text = QStringLiteral("held to talk");
            return 0;
        });
        rig.write_config({ { "mode", "Batch" } });
        for (const char *request : { "--stop", "--cancel" }) {
            const Outcome nothing = run_murmex(rig, { request });
            QCOMPARE(nothing.code, 1);
            QCOMPARE(nothing.err.trimmed(), NOTHING_TO_STOP);
            QCOMPARE(nothing.out, QString());
        }
        QCOMPARE(rig.count_windows(QStringLiteral("Murmex")), 0);

        QProcess *target = rig.start_target(TARGET_TITLE);
        const std::optional<WindowBox> box = rig.wait_for_window(TARGET_TITLE, START_TIMEOUT_MS);
        QVERIFY(box);
        QVERIFY(rig.click(box->rect.center()));
        QTRY_COMPARE(DesktopRig::run(QStringLiteral("xdotool"), { QStringLiteral("getwindowfocus") }).trimmed(),
                     box->id);
        const QString wav = rig.speech_wav(QStringLiteral("Held to talk."));

        QProcess *pressed = rig.start_murmex({ "--start" });
        QVERIFY(rig.wait_for_window(QStringLiteral("Murmex"), START_TIMEOUT_MS));
        QTRY_VERIFY_WITH_TIMEOUT(rig.event("recording_started").has_value(), FLOW_TIMEOUT_MS);
        CHECKED(play(rig, wav));
        CHECKED(expect_silent_success(run_murmex(rig, { "--stop" })));

        QTRY_COMPARE_WITH_TIMEOUT(rig.target_text(), QStringLiteral("held to talk"), FLOW_TIMEOUT_MS);
        QCOMPARE(pressed->state(), QProcess::Running);
        QCOMPARE(target->state(), QProcess::Running);
        QCOMPARE(rig.count_windows(QStringLiteral("Murmex")), 1);
    }

    // Given the widget shrunk to its small form, when murmex starts a second time, then it still prints the notice
    // and the running widget comes back in its full form.
    void second_start_brings_the_widget_forward()
    {
        DesktopRig rig;
        rig.write_config({ { "auto_minimize", true }, { "minimize_timeout", 5 } });
        // A pointer resting on the widget holds its shrinking off.
        DesktopRig::run(QStringLiteral("xdotool"), { "mousemove", "1270", "710" });
        rig.start_murmex();
        const std::optional<WindowBox> full = rig.wait_for_window(QStringLiteral("Murmex"), START_TIMEOUT_MS);
        QVERIFY(full);
        QTRY_VERIFY_WITH_TIMEOUT(widget_width(rig) > 0 && widget_width(rig) < full->rect.width(), 20000);

        const Outcome second = run_murmex(rig, {});
        QCOMPARE(second.code, 0);
        QCOMPARE(second.out.trimmed(), QStringLiteral("Murmex is already running. Close the existing window first."));
        QTRY_COMPARE_WITH_TIMEOUT(widget_width(rig), full->rect.width(), 4000);
    }

    // Given another account's widget running, when this account's `murmex --start` (or a bare connection of its
    // own) reaches that widget's socket, then nothing is sent or done and the run ends with status 1; the other
    // account's own --start is heard.
    void another_account_never_drives_the_widget()
    {
        if (::geteuid() != 0 || QStandardPaths::findExecutable("runuser").isEmpty())
            QSKIP("a second account needs root and runuser");
        const struct passwd *other = ::getpwnam("nobody");
        QVERIFY(other);
        DesktopRig rig;
        QTemporaryDir shared;
        QCOMPARE(::chmod(QFile::encodeName(shared.path()).constData(), 0755), 0);
        const QString home = QDir(shared.path()).filePath("home");
        const QString runtime = QDir(shared.path()).filePath("runtime");
        for (const QString &folder : { home, runtime }) {
            QVERIFY(QDir().mkpath(folder));
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), other->pw_uid, other->pw_gid), 0);
        }
        QCOMPARE(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
        const QProcessEnvironment ours = rig.murmex_environment();
        auto as_other = [&](const QStringList &arguments) {
            QStringList command = { "-u",
                                    "nobody",
                                    "--",
                                    "env",
                                    "-i",
                                    "DISPLAY=" + qEnvironmentVariable("DISPLAY"),
                                    "HOME=" + home,
                                    "TMPDIR=" + home,
                                    "MURMEX_CONFIG_DIR=" + home,
                                    "XDG_RUNTIME_DIR=" + runtime,
                                    "PULSE_SERVER=unix:/nonexistent",
                                    "LANG=C.UTF-8" };
            for (const char *name : { "MURMEX_SPEECH_API_URL", "MURMEX_WEBSITE_URL", "MISTRAL_API_KEY" })
                command << QString::fromLatin1(name) + '=' + ours.value(QString::fromLatin1(name));
            auto *process = new QProcess(this);
            process->start("runuser", command + QStringList { qEnvironmentVariable("MURMEX_BINARY") } + arguments);
            return process;
        };
        const auto sessions_begun = [&] {
            QFile file(QDir(home).filePath("reliability_events.jsonl"));
            return file.open(QIODevice::ReadOnly) ? int(file.readAll().count("\"api_check_")) : 0;
        };

        QProcess *theirs = as_other({});
        QVERIFY(rig.wait_for_window(QStringLiteral("Murmex"), START_TIMEOUT_MS));
        const QString socket_path = QDir(runtime).filePath("murmex/control");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket_path), START_TIMEOUT_MS);

        rig.extra_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        const Outcome refused = run_murmex(rig, { "--start" });
        QCOMPARE(refused.code, 1);
        QVERIFY2(refused.err.contains(QStringLiteral("belongs to another account")), qPrintable(refused.err));
        QLocalSocket bare;
        bare.connectToServer(socket_path);
        QVERIFY(bare.waitForConnected(5000));
        bare.write("start\n");
        bare.waitForDisconnected(5000);
        QCOMPARE(bare.bytesAvailable(), 0);
        QTest::qWait(1500);
        QCOMPARE(sessions_begun(), 0);
        QCOMPARE(rig.count_windows(QStringLiteral("Murmex")), 1);

        QProcess *own_start = as_other({ "--start" });
        QVERIFY(own_start->waitForFinished(START_TIMEOUT_MS));
        QCOMPARE(own_start->exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(sessions_begun() > 0, FLOW_TIMEOUT_MS);

        ::kill(pid_t(theirs->processId()), SIGTERM); // runuser hands the signal on
        QVERIFY(theirs->waitForFinished(10000));
    }
};

QTEST_MAIN(TestE2eCommandLine)
#include "test_e2e_command_line.moc"
