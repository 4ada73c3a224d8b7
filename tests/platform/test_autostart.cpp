#include "platform/autostart.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace murmex::platform;

// The login entry in a configuration folder of the test's own: what a desktop reads from it.
class TestAutostart : public QObject
{
    Q_OBJECT

    QTemporaryDir _config_home;

    QString entry_path() const { return QDir(_config_home.path()).filePath("autostart/app.murmex.Murmex.desktop"); }

    QStringList entry_lines() const
    {
        QFile file(entry_path());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n') : QStringList();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_config_home.isValid());
        qputenv("XDG_CONFIG_HOME", _config_home.path().toUtf8());
    }

    void entry_names_the_program_to_start_and_to_look_for_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");
        QTest::addColumn<QString>("try_exec");
        QTest::newRow("plain") << "/usr/bin/murmex"
                               << R"(Exec="/usr/bin/murmex")"
                               << "TryExec=/usr/bin/murmex";
        QTest::newRow("space") << "/opt/my apps/murmex"
                               << R"(Exec="/opt/my apps/murmex")"
                               << "TryExec=/opt/my apps/murmex";
        QTest::newRow("backslash") << R"(/opt/a\b/murmex)"
                                   << R"(Exec="/opt/a\\\\b/murmex")"
                                   << R"(TryExec=/opt/a\\b/murmex)";
        QTest::newRow("quote, dollar, percent") << R"(/opt/"q" $HOME 100%/murmex)"
                                                << R"(Exec="/opt/\\"q\\" \\$HOME 100%%/murmex")"
                                                << R"(TryExec=/opt/"q" $HOME 100%/murmex)";
        QTest::newRow("tab") << "/opt/a\tb/murmex"
                             << R"(Exec="/opt/a\tb/murmex")"
                             << R"(TryExec=/opt/a\tb/murmex)";
    }

    // Given a program path, when start at login is turned on, then the entry starts that program, quoted for the
    // command line, and names it in TryExec as a plain string, so that a desktop skips the entry once the program
    // is gone (the package removed, the folder deleted).
    void entry_names_the_program_to_start_and_to_look_for()
    {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        QFETCH(QString, try_exec);
        set_start_at_login(true, program.toStdString());
        const QStringList lines = entry_lines();
        QVERIFY2(lines.contains(exec), qPrintable(lines.join('\n')));
        QVERIFY2(lines.contains(try_exec), qPrintable(lines.join('\n')));
        QCOMPARE(lines.filter(QRegularExpression("^TryExec=")).size(), 1);
        QVERIFY(start_at_login_enabled());

        set_start_at_login(false, program.toStdString());
        QVERIFY(!QFile::exists(entry_path()));
        QVERIFY(!start_at_login_enabled());
    }
};

QTEST_GUILESS_MAIN(TestAutostart)
#include "test_autostart.moc"
