/*
 * Checks what the program decides before a window opens: the process mode, the command line, how a
 * failed start is reported and who holds the single-instance lock. Most tests call the murmex::app
 * functions directly, while two start the real binary without a display and judge its output and
 * exit status. A slot ending in _data fills the table for the slot of the same name, which runs
 * once per row. The tests share one temporary folder, set as the runtime folder before the first
 * of them, so a test that points elsewhere has to set it back.
 */
#include "app/command_line.h"
#include "app/process_mode.h"
#include "app/single_instance_lock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <pwd.h>
#include <unistd.h>

using murmex::app::CommandLineAction;
using murmex::app::ProcessMode;

class TestEntryLogic : public QObject
{
    Q_OBJECT

    QTemporaryDir _temp;

private slots:
    // Qt Test calls this once, before the first test. It keeps lock files out of the account's
    // real folders, and the lock tests compare their paths with this folder.
    void initTestCase()
    {
        qputenv("TMPDIR", _temp.path().toUtf8());
        qputenv("XDG_RUNTIME_DIR", _temp.path().toUtf8());
    }

    // Only the exact word counts, at any position after the program name. The last row has
    // `--settings` as the program name itself, which must not select the mode.
    void mode_from_arguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("settings");
        QTest::newRow("none") << QStringList { "murmex" } << false;
        QTest::newRow("only") << QStringList { "murmex", "--settings" } << true;
        QTest::newRow("later position") << QStringList { "murmex", "-v", "x", "--settings" } << true;
        QTest::newRow("longer argument") << QStringList { "murmex", "--settings=1" } << false;
        QTest::newRow("prefix only") << QStringList { "murmex", "--setting" } << false;
        QTest::newRow("program name") << QStringList { "--settings" } << false;
    }
    void mode_from_arguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, settings);
        // Reduces the mode to yes or no: a false row says only that the mode is not Settings.
        QCOMPARE(murmex::app::mode_from_arguments(arguments) == ProcessMode::Settings, settings);
    }

    // The rows fix an order of precedence: help beats an unknown option, an unknown option beats a
    // request, and of two requests the first one counts. `unknown` is the offending argument as
    // typed, `request` the option's word without its dashes.
    void command_line_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<CommandLineAction>("action");
        QTest::addColumn<QString>("unknown");
        QTest::addColumn<QString>("request");
        QTest::newRow("nothing") << QStringList { "murmex" } << CommandLineAction::Run << ""
                                 << "";
        QTest::newRow("settings") << QStringList { "murmex", "--settings" } << CommandLineAction::Run << ""
                                  << "";
        // Options meant for Qt must pass: neither the single dash of `-platform` nor
        // `--style=Basic` may be reported as unknown.
        QTest::newRow("toolkit options") << QStringList { "murmex", "-platform", "xcb", "--style=Basic" }
                                         << CommandLineAction::Run << ""
                                         << "";
        QTest::newRow("plain word") << QStringList { "murmex", "notes" } << CommandLineAction::Run << ""
                                    << "";
        QTest::newRow("version") << QStringList { "murmex", "--settings", "--version" }
                                 << CommandLineAction::PrintVersion << ""
                                 << "";
        QTest::newRow("help wins over a typo")
            << QStringList { "murmex", "--setings", "-h" } << CommandLineAction::PrintHelp << ""
            << "";
        // With two unknown options the first one is reported.
        QTest::newRow("typo") << QStringList { "murmex", "--setings", "--bogus" } << CommandLineAction::UnknownOption
                              << "--setings"
                              << "";
        // mode_from_arguments does not take this argument for the settings mode either; here it is
        // refused, and reported with its value.
        QTest::newRow("settings with a value")
            << QStringList { "murmex", "--settings=1" } << CommandLineAction::UnknownOption << "--settings=1"
            << "";
        QTest::newRow("toggle") << QStringList { "murmex", "--toggle" } << CommandLineAction::Control << ""
                                << "toggle";
        QTest::newRow("the first request wins")
            << QStringList { "murmex", "--settings", "--stop", "--start" } << CommandLineAction::Control << ""
            << "stop";
        QTest::newRow("a request with a typo")
            << QStringList { "murmex", "--cancel", "--bogus" } << CommandLineAction::UnknownOption << "--bogus"
            << "";
        QTest::newRow("help wins over a request")
            << QStringList { "murmex", "--start", "--help" } << CommandLineAction::PrintHelp << ""
            << "";
        QTest::newRow("program name is not an option") << QStringList { "--version" } << CommandLineAction::Run << ""
                                                       << "";
    }
    void command_line()
    {
        QFETCH(QStringList, arguments);
        QFETCH(CommandLineAction, action);
        QFETCH(QString, unknown);
        const auto parsed = murmex::app::parse_command_line(arguments);
        QCOMPARE(parsed.action, action);
        QCOMPARE(parsed.unknown_option, unknown);
        QFETCH(QString, request);
        QCOMPARE(parsed.request, request);
    }

    // Given no display at all, when the real program is asked for its version, help or an unknown option,
    // then it answers on the terminal and exits without trying to open a window.
    void command_line_answers_without_a_display_data()
    {
        // Three exit codes are told apart: 0 for an answer, 2 for an unknown option and 1 for a
        // request that finds nothing to act on.
        QTest::addColumn<QString>("option");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QString>("stdout_start");
        QTest::addColumn<QString>("stderr_start");
        QTest::newRow("version") << "--version" << 0 << "Murmex 2.5.0\n"
                                 << "";
        QTest::newRow("help") << "--help" << 0 << "Usage: murmex [--settings | --toggle | --start | --stop | --cancel]"
                              << "";
        QTest::newRow("unknown") << "--frobnicate" << 2 << ""
                                 << "murmex: unknown option '--frobnicate'";
        QTest::newRow("stop with no widget") << "--stop" << 1 << ""
                                             << "Murmex is not dictating: there is nothing to stop.";
    }
    void command_line_answers_without_a_display()
    {
        QFETCH(QString, option);
        QFETCH(int, exit_code);
        QFETCH(QString, stdout_start);
        QFETCH(QString, stderr_start);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Without these Qt has neither an X nor a Wayland display to connect to, and a platform
        // chosen for the test run, such as offscreen, cannot stand in for one.
        for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
            environment.remove(name);
        // The version row expects this same number in the output, so the two change together.
        environment.insert("MURMEX_APP_VERSION", "2.5.0");
        environment.insert("MURMEX_CONFIG_DIR", _temp.path());
        environment.insert("XDG_RUNTIME_DIR", _temp.path());
        QProcess murmex;
        murmex.setProcessEnvironment(environment);
        // MURMEX_BINARY has to name the built program. If it is unset nothing starts, and the wait
        // below fails.
        murmex.start(qEnvironmentVariable("MURMEX_BINARY"), { option });
        // A program that opened a window and stayed would fail here after ten seconds instead of
        // hanging the run.
        QVERIFY(murmex.waitForFinished(10000));
        QCOMPARE(murmex.exitCode(), exit_code);
        const QString out = QString::fromUtf8(murmex.readAllStandardOutput());
        const QString err = QString::fromUtf8(murmex.readAllStandardError());
        // An empty expectation demands an empty stream, because startsWith("") would accept any
        // output. Otherwise only the beginning is compared, so the help text can grow below its
        // first line.
        QVERIFY2(stdout_start.isEmpty() ? out.isEmpty() : out.startsWith(stdout_start), qPrintable(out));
        QVERIFY2(stderr_start.isEmpty() ? err.isEmpty() : err.startsWith(stderr_start), qPrintable(err));
        // Answering must not create settings as a side effect. The folder is shared, so no earlier
        // test may write a config.json into it.
        QVERIFY(!QFile::exists(QDir(_temp.path()).filePath("config.json")));
    }

    // Given no display at all, when the real program starts as the widget or the settings window, then it
    // reports why on standard output and exits with a failure status.
    void start_without_a_display_fails_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("widget") << QStringList {};
        QTest::newRow("settings") << QStringList { "--settings" };
    }
    void start_without_a_display_fails()
    {
        QFETCH(QStringList, arguments);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The reraise variable goes too, so that a value inherited from the test run cannot change
        // how the failure is reported.
        for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "MURMEX_RERAISE_STARTUP_ERRORS" })
            environment.remove(name);
        environment.insert("MURMEX_CONFIG_DIR", _temp.path());
        environment.insert("XDG_RUNTIME_DIR", _temp.path());
        QProcess murmex;
        murmex.setProcessEnvironment(environment);
        murmex.start(qEnvironmentVariable("MURMEX_BINARY"), arguments);
        QVERIFY(murmex.waitForFinished(10000));
        // Checked first because QProcess gives a meaningful exit code only after a normal exit,
        // not after a crash.
        QCOMPARE(murmex.exitStatus(), QProcess::NormalExit);
        QCOMPARE(murmex.exitCode(), murmex::app::STARTUP_FAILED_STATUS);
        const QString out = QString::fromUtf8(murmex.readAllStandardOutput());
        QVERIFY2(out.startsWith("Unable to start Murmex: missing run-time components: an X display"), qPrintable(out));
    }

    // Only the text "1" switches it on, with blanks around it ignored. "01" stays off, so the
    // value is not read as a number.
    void reraise_variable_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("reraise");
        QTest::newRow("1") << QByteArray("1") << true;
        QTest::newRow("blanks") << QByteArray("  1 ") << true;
        QTest::newRow("true") << QByteArray("true") << false;
        QTest::newRow("01") << QByteArray("01") << false;
        QTest::newRow("empty") << QByteArray("") << false;
    }
    void reraise_variable()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, reraise);
        // Stays set in this process after the test; the last row leaves it empty, which counts as
        // off.
        qputenv("MURMEX_RERAISE_STARTUP_ERRORS", value);
        QCOMPARE(murmex::app::reraise_startup_errors(), reraise);
    }

    void failure_message()
    {
        QCOMPARE(murmex::app::startup_failure_message("boom"), QString("Unable to start Murmex: boom"));
    }

    // The list names what is missing, so this passes only on a machine that has the run-time
    // components.
    void runtime_components_present() { QCOMPARE(murmex::app::_missing_runtime_components(), QStringList()); }

    // Both objects live in one process, so the lock has to exclude per object. One that the system
    // grants per process would let the second in.
    void lock_is_exclusive_and_release_is_idempotent()
    {
        murmex::app::_SingleInstanceLock first("murmex-test.lock");
        murmex::app::_SingleInstanceLock second("murmex-test.lock");
        QCOMPARE(first.path(), QDir(_temp.path()).filePath("murmex-test.lock"));
        second.release(); // never acquired: nothing happens
        QVERIFY(first.acquire());
        QVERIFY(!second.acquire());
        QFile file(first.path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The holder's process id is the whole content, in decimal with no line end.
        QCOMPARE(file.readAll(), QByteArray::number(QCoreApplication::applicationPid()));
        // Qt lists the rights of the owner and of the current user separately, and here both are
        // the same account. The mask also keeps the group and other bits, so any right granted to
        // them fails the comparison.
        QCOMPARE(
            int(file.permissions() & 0x7777),
            int(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser));
        // The repeated release must do nothing, and afterwards the lock must be free for the
        // second object.
        first.release();
        first.release();
        QVERIFY(second.acquire());
        QVERIFY(QFile::exists(second.path())); // never deleted
    }

    void lock_lives_in_the_runtime_folder_else_named_for_the_account()
    {
        QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        QCOMPARE(murmex::app::_lock_path("murmex-main.lock"), QDir(runtime.path()).filePath("murmex-main.lock"));
        // Unset in effect, relative, and absolute but absent: each must lead to the temporary
        // folder instead.
        for (const QByteArray &unusable : { QByteArray(), QByteArray("relative/run"), QByteArray("/no/such/folder") }) {
            qputenv("XDG_RUNTIME_DIR", unusable);
            const QString path = murmex::app::_lock_path("murmex-main.lock");
            QCOMPARE(QFileInfo(path).absolutePath(), QDir::tempPath());
            // At least one character has to stand between "murmex-main-" and ".lock", since
            // accounts can share the temporary folder and must not share a lock name.
            QVERIFY2(
                QRegularExpression("^murmex-main-[A-Za-z0-9._-]+\\.lock$").match(QFileInfo(path).fileName()).hasMatch(),
                qPrintable(path));
            QVERIFY(path != QDir(QDir::tempPath()).filePath("murmex-main.lock"));
        }
        // The loop ends with /no/such/folder set, and the lock tests after this one need _temp
        // again.
        qputenv("XDG_RUNTIME_DIR", _temp.path().toUtf8());
    }

    // Given a link, or another account's file, planted at this account's lock name, when the widget takes its
    // lock, then the start goes on, the link is not followed and the other file keeps its bytes.
    void planted_lock_file_never_blocks_nor_is_written_data()
    {
        QTest::addColumn<bool>("link");
        QTest::newRow("link") << true;
        // Giving a file to another account takes root, so an ordinary run has only the link row.
        if (::geteuid() == 0)
            QTest::newRow("another account's file") << false;
    }
    void planted_lock_file_never_blocks_nor_is_written()
    {
        QFETCH(bool, link);
        QTemporaryDir planted;
        const QString target = QDir(planted.path()).filePath("target");
        {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("keep");
        }
        // Constructed first to learn its path. The constructor must not create the file yet,
        // because QFile::link and QFile::copy both fail when the name is taken.
        murmex::app::_SingleInstanceLock lock("murmex-planted.lock");
        if (link) {
            QVERIFY(QFile::link(target, lock.path()));
        } else {
            QVERIFY(QFile::copy(target, lock.path()));
            const struct passwd *other = ::getpwnam("nobody");
            QVERIFY(other);
            QCOMPARE(::chown(QFile::encodeName(lock.path()).constData(), other->pw_uid, other->pw_gid), 0);
        }
        // acquire() says whether the start may go on, locked() whether the lock is really held.
        // With a planted file the first is true and the second false.
        QVERIFY(lock.acquire());
        QVERIFY(!lock.locked());
        // For a link the bytes at its far end show that nothing was written through it; for the
        // other account's file the planted copy itself is read.
        QFile file(link ? target : lock.path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("keep"));
        lock.release();
        // Takes away the link, not its target. The next row plants at the same name and would fail
        // if it were still there.
        QFile::remove(lock.path());
    }

    // A folder at the lock's name cannot be opened for writing, even by root. Unlike a planted
    // file, this stops the start.
    void unopenable_lock_file_counts_as_held()
    {
        QDir(_temp.path()).mkpath("murmex-dir.lock");
        murmex::app::_SingleInstanceLock lock("murmex-dir.lock");
        QVERIFY(!lock.acquire());
    }
};

// Creates a QCoreApplication only, so the tests themselves need no display. The include below is
// required because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestEntryLogic)
#include "test_entry_logic.moc"
