// Real processes of the murmex binary on the test display.
#include "platform/instance_lock.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

namespace
{

bool lock_held_by_someone(const QString &path)
{
    const auto file = murmex::platform::open_lock_file(path.toStdString());
    if (file == murmex::platform::INVALID_FILE)
        return true;
    const bool free = murmex::platform::try_lock_file(file);
    if (free)
        murmex::platform::unlock_file(file);
    murmex::platform::close_file(file);
    return !free;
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
    QTemporaryDir _config;
    QString _binary = qEnvironmentVariable("MURMEX_BINARY");

    void prepare(QProcess &process, const QStringList &arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TMPDIR", _temp.path());
        environment.insert("MURMEX_CONFIG_DIR", _config.path());
        environment.remove("QT_QPA_PLATFORM");
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setProgram(_binary);
        process.setArguments(arguments);
    }

    QString lock_path() const { return QDir(_temp.path()).filePath("murmex-main.lock"); }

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

        QProcess second;
        prepare(second, {});
        second.start();
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(second.readAllStandardOutput(),
                 QByteArray("Murmex is already running. Close the existing window first.\n"));

        QProcess settings;
        prepare(settings, { "--settings" });
        settings.start();
        QVERIFY(wait_for_window("Murmex Settings", settings));
        QCOMPARE(settings.state(), QProcess::Running);
        settings.kill();
        settings.waitForFinished();

        ::kill(pid_t(first.processId()), SIGKILL);
        QVERIFY(first.waitForFinished(5000));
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
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
