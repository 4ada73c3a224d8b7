#include "app/process_mode.h"
#include "app/single_instance_lock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using murmex::app::ProcessMode;

class TestEntryLogic : public QObject
{
    Q_OBJECT

    QTemporaryDir _temp;

private slots:
    void initTestCase() { qputenv("TMPDIR", _temp.path().toUtf8()); }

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
        QCOMPARE(murmex::app::mode_from_arguments(arguments) == ProcessMode::Settings, settings);
    }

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
        qputenv("MURMEX_RERAISE_STARTUP_ERRORS", value);
        QCOMPARE(murmex::app::reraise_startup_errors(), reraise);
    }

    void failure_message()
    {
        QCOMPARE(murmex::app::startup_failure_message("boom"), QString("Unable to start Murmex: boom"));
    }

    void runtime_components_present() { QCOMPARE(murmex::app::_missing_runtime_components(), QStringList()); }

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
        QCOMPARE(file.readAll(), QByteArray::number(QCoreApplication::applicationPid()));
        first.release();
        first.release();
        QVERIFY(second.acquire());
        QVERIFY(QFile::exists(second.path())); // never deleted
    }

    void unopenable_lock_file_counts_as_held()
    {
        QDir(_temp.path()).mkpath("murmex-dir.lock");
        murmex::app::_SingleInstanceLock lock("murmex-dir.lock");
        QVERIFY(!lock.acquire());
    }
};

QTEST_GUILESS_MAIN(TestEntryLogic)
#include "test_entry_logic.moc"
