// Real processes of the murmex binary on the test display.
#include "platform/instance_lock.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Any account's lock: the file is opened as it is, whoever owns it.
bool lock_held_by_someone(const QString &path)
{
    // Without O_CREAT, a lock file that does not exist yet makes the open fail and counts as not
    // held, so callers can poll from before the widget has made it. Read access is enough for
    // flock.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // LOCK_NB makes a held lock fail at once instead of blocking the test. If the lock is free,
    // the probe itself holds it until the close below.
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return !free;
}

// xdotool prints one window id per line, so the count is the number of non-empty lines. No match
// gives 0.
int count_windows(const QString &name)
{
    QProcess search;
    // The name is a pattern, and the anchors matter: without them "Murmex" would also match
    // "Murmex Settings".
    search.start("xdotool", { "search", "--onlyvisible", "--name", "^" + name + "$" });
    search.waitForFinished(5000);
    return int(QString::fromUtf8(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).size());
}

bool window_shown(const QString &name)
{
    QProcess search;
    search.start("xdotool", { "search", "--onlyvisible", "--name", "^" + name + "$" });
    search.waitForFinished(5000);
    return !search.readAllStandardOutput().trimmed().isEmpty();
}

// Waits for a window of the given title; on failure the owner's output says why it never showed.
bool wait_for_window(const QString &name, QProcess &owner)
{
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        if (window_shown(name))
            return true;
        if (owner.state() == QProcess::NotRunning)
            break;
        // qWait runs the event loop, through which QProcess learns that its child has ended. A
        // plain sleep would leave the state at Running and the early exit above would not trigger.
        QTest::qWait(100);
    }
    qWarning("no window \"%s\"; owner state %d, exit code %d, output: %s", qPrintable(name), int(owner.state()),
             owner.exitCode(), owner.readAll().constData());
    return false;
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

    QTemporaryDir _temp;
    // Separate from the temporary folder, so the lock is looked for only in the runtime folder.
    // Tests share these folders for the lifetime of the object.
    QTemporaryDir _runtime;
    QTemporaryDir _config;
    QString _binary = qEnvironmentVariable("MURMEX_BINARY");

    // Call this before start(): a process takes its environment and channel mode when it is
    // launched.
    void prepare(QProcess &process, const QStringList &arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TMPDIR", _temp.path());
        environment.insert("XDG_RUNTIME_DIR", _runtime.path());
        environment.insert("MURMEX_CONFIG_DIR", _config.path());
        // A platform chosen for the test run, such as offscreen, would give the widget windows
        // that xdotool cannot find on the display.
        environment.remove("QT_QPA_PLATFORM");
        process.setProcessEnvironment(environment);
        // Error output lands in standard output too, so the exact comparisons of the refusal
        // message also fail on any stray warning.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setProgram(_binary);
        process.setArguments(arguments);
    }

    QString lock_path() const { return QDir(_runtime.path()).filePath("murmex-main.lock"); }

private slots:
    void second_widget_refused_settings_allowed_and_killed_widget_never_blocks()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "needs the test display");
        QProcess first;
        prepare(first, {});
        first.start();
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(lock_held_by_someone(lock_path()), 10000);
        QVERIFY(wait_for_window("Murmex", first));
        // A program that closes a pipe while the widget writes to it raises this signal, which must not end it.
        ::kill(pid_t(first.processId()), SIGPIPE);

        QProcess second;
        prepare(second, {});
        second.start();
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(second.readAllStandardOutput(),
                 QByteArray("Murmex is already running. Close the existing window first.\n"));
        QCOMPARE(first.state(), QProcess::Running);

        QProcess settings;
        prepare(settings, { "--settings" });
        settings.start();
        QVERIFY(wait_for_window("Murmex Settings", settings));
        QCOMPARE(settings.state(), QProcess::Running);
        settings.kill();
        settings.waitForFinished();

        ::kill(pid_t(first.processId()), SIGKILL);
        QVERIFY(first.waitForFinished(5000));
        // The file outlives the killed process, but the kernel drops a flock when its last
        // descriptor closes. A leftover file therefore does not mean a running widget, and the
        // third start must succeed on it.
        QVERIFY(QFile::exists(lock_path()));
        QVERIFY(!lock_held_by_someone(lock_path()));

        QProcess third;
        prepare(third, {});
        third.start();
        QTRY_VERIFY_WITH_TIMEOUT(lock_held_by_someone(lock_path()), 10000);
        QCOMPARE(third.state(), QProcess::Running);
        third.terminate();
        QVERIFY(third.waitForFinished(5000));
    }

    // Given another account's widget running with its lock in the shared temporary folder, and a lock file it left
    // under the name every account once shared, when this account starts the widget without a runtime folder,
    // then it starts; its own second start is still refused.
    void another_accounts_widget_never_blocks()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "needs the test display");
        if (::geteuid() != 0 || QStandardPaths::findExecutable("runuser").isEmpty())
            QSKIP("a second account needs root and runuser");
        // The result points to storage that a later passwd lookup may overwrite, so its ids are
        // used before the getpwuid call further down.
        const struct passwd *other = ::getpwnam("nobody");
        QVERIFY(other);
        QTemporaryDir shared;
        // QTemporaryDir creates the folder for its owner only. Mode 01777 lets both accounts
        // create files in it, as in /tmp.
        QCOMPARE(::chmod(QFile::encodeName(shared.path()).constData(), 01777), 0);
        const QString other_home = QDir(shared.path()).filePath("other-home");
        QVERIFY(QDir().mkpath(other_home));
        QCOMPARE(::chown(QFile::encodeName(other_home).constData(), other->pw_uid, other->pw_gid), 0);
        // The build folder may sit where the other account cannot enter (a home or mktemp -d folder is 0700).
        const QString their_binary = QDir(shared.path()).filePath("murmex");
        QVERIFY(QFile::copy(_binary, their_binary));
        QVERIFY(QFile::setPermissions(
            their_binary, QFile::permissions(their_binary) | QFileDevice::ExeOther | QFileDevice::ReadOther));

        // The old shared name, held by the other account, and its own widget.
        const QString old_lock = QDir(shared.path()).filePath("murmex-main.lock");
        QProcess holder;
        // flock creates the file as the other account and holds it while sleep runs, so 120
        // seconds must outlast the checks below.
        holder.start("runuser", { "-u", "nobody", "--", "flock", old_lock, "sleep", "120" });
        QVERIFY(holder.waitForStarted());
        QProcess theirs;
        theirs.setProcessChannelMode(QProcess::MergedChannels);
        // env -i clears the environment, so this widget has no runtime folder and puts its lock in
        // TMPDIR.
        theirs.start("runuser",
                     { "-u", "nobody", "--", "env", "-i", "DISPLAY=" + qEnvironmentVariable("DISPLAY"),
                       "HOME=" + other_home, "TMPDIR=" + shared.path(), "MURMEX_CONFIG_DIR=" + other_home,
                       "PULSE_SERVER=unix:/nonexistent", "LANG=C.UTF-8", their_binary });
        QVERIFY(theirs.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(lock_held_by_someone(old_lock), 10000);
        QVERIFY(wait_for_window("Murmex", theirs));
        // The pattern needs a hyphen after "main", so murmex-main.lock does not match. The count
        // of one holds only before this account's widget starts.
        const QStringList their_locks = QDir(shared.path()).entryList({ "murmex-main-*.lock" }, QDir::Files);
        QCOMPARE(their_locks.size(), 1);
        QVERIFY(lock_held_by_someone(QDir(shared.path()).filePath(their_locks.first())));

        // The environment is returned as a copy and must be set again after the changes, which
        // replace the private folders chosen by prepare.
        auto start_ours = [&](QProcess &process) {
            prepare(process, {});
            QProcessEnvironment environment = process.processEnvironment();
            environment.insert("TMPDIR", shared.path());
            environment.remove("XDG_RUNTIME_DIR");
            process.setProcessEnvironment(environment);
            process.start();
        };
        QProcess ours;
        start_ours(ours);
        // The other account's window has the same title, so waiting for any match would succeed at
        // once. Two windows show that this one opened as well.
        QTRY_COMPARE_WITH_TIMEOUT(count_windows("Murmex"), 2, 15000);
        QCOMPARE(ours.state(), QProcess::Running);
        const QString own_lock
            = QDir(shared.path())
                  .filePath("murmex-main-" + QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name) + ".lock");
        QVERIFY(lock_held_by_someone(own_lock));
        // In Qt's flags the last two hex digits are group and other. Mode 0600 leaves 0 under the
        // mask, while 0644 would leave 0x0044 and fail.
        QCOMPARE(QFileInfo(own_lock).permissions() & QFileDevice::Permissions(0x0077), QFileDevice::Permissions());

        QProcess second;
        start_ours(second);
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(second.readAllStandardOutput(),
                 QByteArray("Murmex is already running. Close the existing window first.\n"));

        ours.terminate();
        QVERIFY(ours.waitForFinished(5000));
        ::kill(pid_t(theirs.processId()), SIGTERM); // runuser hands the signal on
        QVERIFY(theirs.waitForFinished(10000));
        ::kill(pid_t(holder.processId()), SIGTERM);
        QVERIFY(holder.waitForFinished(10000));
    }
};

// The test opens no windows of its own, so it runs without a GUI application; only the child
// processes connect to the display.
QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
