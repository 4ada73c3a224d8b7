#include "platform/process_environment.h"
#include "platform/process_launch.h"
#include "support/read_all.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <thread>

using murmex::test_support::read_all;

using namespace murmex::platform;

namespace
{

// A shell script that records its working folder and each argument on its own line, then waits for a file
// named "go" before it ends, so the test decides when the child is finished.
const std::string RECORDER
    = R"(pwd > "$0.out"; printf '%s\n' "$@" >> "$0.out"; while [ ! -e go ]; do sleep 0.05; done)";

} // namespace

class TestProcessLaunch : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;

private slots:
    void initTestCase()
    {
        // The user has a JACK setting of their own and none for PulseAudio; the sound settings are decided on
        // first use, which comes after this.
        qunsetenv("PULSE_LATENCY_MSEC");
        qputenv("JACK_NO_START_SERVER", "7");
        qputenv("QT_QUICK_CONTROLS_STYLE", "Fusion");
    }

    // Given the sound settings this process gave itself, when it starts programs, then they get the user's
    // environment as it was: the user's own setting, none of ours.
    void started_programs_do_not_inherit_our_sound_settings()
    {
        prepare_process_environment();
        impose_on_this_process("QT_QUICK_CONTROLS_STYLE", "Material");
        QCOMPARE(qgetenv("PULSE_LATENCY_MSEC"), QByteArray("50"));
        QCOMPARE(qgetenv("JACK_NO_START_SERVER"), QByteArray("7"));
        QCOMPARE(qgetenv("QT_QUICK_CONTROLS_STYLE"), QByteArray("Material"));

        const QString log = QDir(_dir.path()).filePath("environment");
        start_detached("/bin/sh", { "-c", "env > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"", log.toStdString() }, "");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(log), 10000);
        const QList<QByteArray> lines = read_all(log).split('\n');
        QVERIFY(lines.contains("JACK_NO_START_SERVER=7"));
        QVERIFY(lines.contains("QT_QUICK_CONTROLS_STYLE=Fusion"));
        QVERIFY(lines.contains("HOME=" + qgetenv("HOME")));
        for (const QByteArray ours : { "PULSE_LATENCY_MSEC=", "QT_XCB_NO_MITSHM=" })
            QVERIFY(std::none_of(lines.begin(), lines.end(),
                                 [&](const QByteArray &line) { return line.startsWith(ours); }));
    }

    void child_gets_arguments_verbatim_and_is_waited_for()
    {
        // Given arguments that a shell would split or expand
        const std::string log = QDir(_dir.path()).filePath("child").toStdString();
        auto child = start_child_process("/bin/sh", { "-c", RECORDER, log, "--settings", "two words", "$HOME", "" },
                                         _dir.path().toStdString());
        // Then the child sees them unchanged, in the given working folder
        QTRY_COMPARE_WITH_TIMEOUT(read_all(QString::fromStdString(log + ".out")).count('\n'), 5, 10000);
        QCOMPARE(read_all(QString::fromStdString(log + ".out")),
                 QDir(_dir.path()).canonicalPath().toUtf8() + "\n--settings\ntwo words\n$HOME\n\n");
        QVERIFY(child->running());

        // When another thread waits while this one asks, both see the end
        std::thread waiter([child] { child->wait(); });
        QFile(QDir(_dir.path()).filePath("go")).open(QIODevice::WriteOnly);
        waiter.join();
        QVERIFY(!child->running());
        child->wait();
    }

    void detached_program_runs_on_its_own()
    {
        const std::string log = QDir(_dir.path()).filePath("detached").toStdString();
        QFile(QDir(_dir.path()).filePath("go")).open(QIODevice::WriteOnly);
        start_detached("/bin/sh", { "-c", RECORDER, log, "x" }, _dir.path().toStdString());
        QTRY_VERIFY_WITH_TIMEOUT(read_all(QString::fromStdString(log + ".out")).endsWith("\nx\n"), 10000);
    }

    void started_programs_end_on_a_closed_pipe_data()
    {
        QTest::addColumn<bool>("detached");
        QTest::newRow("child") << false;
        QTest::newRow("detached") << true;
    }

    // Given this process ignoring the signal of a closed pipe, as murmex does, when it starts a program, then the
    // program has the signal's usual effect back: a pipeline it runs ends when its reader goes.
    void started_programs_end_on_a_closed_pipe()
    {
        QFETCH(bool, detached);
        struct sigaction ignore {
        }, previous {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &previous);
        const QString log = QDir(_dir.path()).filePath(detached ? "signals-detached" : "signals-child");
        const std::vector<std::string> args
            = { "-c", R"(grep SigIgn /proc/$$/status > "$0.tmp" && mv "$0.tmp" "$0")", log.toStdString() };
        if (detached)
            start_detached("/bin/sh", args, "");
        else
            start_child_process("/bin/sh", args, "")->wait();
        sigaction(SIGPIPE, &previous, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(log), 10000);
        const QByteArray ignored = read_all(log).split('\t').value(1).trimmed();
        QVERIFY2(!ignored.isEmpty(), read_all(log).constData());
        QVERIFY2((ignored.toULongLong(nullptr, 16) & (1ULL << (SIGPIPE - 1))) == 0, ignored.constData());
    }

    void start_failures_name_the_program_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("folder");
        QTest::newRow("missing program") << "/nonexistent/murmex-helper"
                                         << "";
        QTest::newRow("missing working folder") << "/bin/true"
                                                << "/nonexistent/folder";
    }

    void start_failures_name_the_program()
    {
        QFETCH(QString, program);
        QFETCH(QString, folder);
        for (const bool detached : { false, true }) {
            try {
                if (detached)
                    start_detached(program.toStdString(), {}, folder.toStdString());
                else
                    start_child_process(program.toStdString(), {}, folder.toStdString());
                QFAIL("no error");
            } catch (const LaunchError &error) {
                QVERIFY2(QString(error.what()).startsWith(program + ": "), error.what());
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestProcessLaunch)
#include "test_process_launch.moc"
