#include "service/update_service.h"
#include "service_test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace murmex::service;
using murmex::service::testing::raised_message;

// How a verified package is handed to its installer or to the desktop.
class TestUpdateLaunch : public QObject
{
    Q_OBJECT

    QTemporaryDir _temp;
    QString _updates;

private slots:
    void initTestCase()
    {
        QVERIFY(_temp.isValid());
        _updates = QDir(_temp.path()).filePath("murmex_updates");
    }

    void installer_commands_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("asset_type");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        const QString path = "/u/murmex_updates/pkg";
        const QStringList extra { "/S", "/D=C:\\Apps" };
        QTest::newRow("windows msi") << "windows"
                                     << "msi"
                                     << "msiexec" << QStringList { "/i", QDir::toNativeSeparators(path) } + extra
                                     << "Installer launched.";
        QTest::newRow("windows zip opens the folder")
            << "windows"
            << "zip"
            << "explorer" << QStringList { QDir::toNativeSeparators("/u/murmex_updates") } << "Installer launched.";
        QTest::newRow("windows program") << "windows"
                                         << "exe" << path << extra << "Installer launched.";
        QTest::newRow("mac") << "mac"
                             << "msi"
                             << "open" << QStringList { path } << "Opened downloaded update.";
        QTest::newRow("linux") << "linux"
                               << "zip"
                               << "xdg-open" << QStringList { path } << "Opened downloaded update.";
    }

    void installer_commands()
    {
        QFETCH(QString, platform);
        QFETCH(QString, asset_type);
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        UpdateInfo info;
        info.asset_type = asset_type;
        info.installer_args = "/S  /D=C:\\Apps";
        const InstallerCommand command = _installer_command("/u/murmex_updates/pkg", info, platform);
        QCOMPARE(command.program, program);
        QCOMPARE(command.arguments, arguments);
        QCOMPARE(command.message, message);
        QCOMPARE(command.working_folder.isEmpty(), platform != "windows");
    }

    void launch_opens_the_package_with_xdg_open()
    {
        // Given a recording xdg-open first on PATH and a package whose name a shell would misread
        const QString bin = QDir(_temp.path()).filePath("bin");
        QVERIFY(QDir().mkpath(bin));
        const QString record = QDir(_temp.path()).filePath("xdg-open.args");
        QFile script(QDir(bin).filePath("xdg-open"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record.toUtf8() + "'; done\n");
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        const QByteArray old_path = qgetenv("PATH");
        qputenv("PATH", bin.toUtf8() + ":" + old_path);
        QVERIFY(QDir().mkpath(_updates));
        const QString package_path = QDir(_updates).filePath("murmex 2.0; touch pwned.exe");
        QFile package_file(package_path);
        QVERIFY(package_file.open(QIODevice::WriteOnly));
        package_file.close();
        // When it is launched
        const QString message = launch_update_installer(package_path, UpdateInfo());
        qputenv("PATH", old_path);
        // Then xdg-open got the path as its one argument
        QCOMPARE(message, QString("Opened downloaded update."));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
        QFile recorded(record);
        QVERIFY(recorded.open(QIODevice::ReadOnly));
        QCOMPARE(recorded.readAll(), package_path.toUtf8() + "\n");
    }

    void launch_of_a_missing_file_starts_nothing()
    {
        const QString missing = QDir(_updates).filePath("gone.exe");
        QCOMPARE(raised_message([&] { launch_update_installer(missing, UpdateInfo()); }),
                 QString("Update package was not found on disk."));
    }
};

QTEST_GUILESS_MAIN(TestUpdateLaunch)
#include "test_update_launch.moc"
