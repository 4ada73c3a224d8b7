/*
 * Drives real settings windows without a desktop: a key is typed through a property or put in
 * MISTRAL_API_KEY, and the outcome is read from the window's texts. Storing and testing a key
 * finish asynchronously, so the tests wait for key_work_finished before judging the result. The
 * key tests talk to a fake service in this process, whose address has to be in
 * MURMEX_SPEECH_API_URL before the test of the key starts.
 */
#include "fakes/fake_speech_service.h"
#include "settings/headless_settings.h"
#include "settings/settings_window.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using murmex::settings::SettingsWindow;

// The settings window's speech key: where it is stored, what a test of it says, and which key is in force.
class TestSettingsSpeechKey : public QObject
{
    Q_OBJECT

    HeadlessSettings _settings;
    QString _file;

private slots:
    void initTestCase() { HeadlessSettings::leave_the_desktop(); }

    // Qt Test runs this before each test function and each data row, so no row reads what another
    // one saved. A failure here keeps the row from running.
    void init()
    {
        _file = _settings.fresh_file();
        QVERIFY(!_file.isEmpty());
    }

    void unreachable_keychain_names_the_alternative()
    {
        SettingsWindow window;
        QSignalSpy snacks(&window, &SettingsWindow::snack_requested);
        QSignalSpy done(&window, &SettingsWindow::key_work_finished);
        window.setProperty("speech_key_text", "sk-test-1234567890");
        window.on_save();

        // The message is read only after this wait, because last() needs a spy that has recorded
        // something.
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 30000);
        const QString message = snacks.last().first().toString();
        QVERIFY2(message.startsWith("Unable to store the speech key in the system keychain ("), qPrintable(message));
        QVERIFY(message.contains("MISTRAL_API_KEY"));
        QVERIFY(!message.contains("sk-test"));
        QFile file(_file);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Searching for the first part of the key also catches a shortened copy of it in the file.
        QVERIFY(!file.readAll().contains("sk-test"));
        QTRY_VERIFY(window.property("key_state_text").toString().startsWith("System keychain unavailable ("));
    }

    // The status column holds only the start of the text, which leaves out the keychain's own
    // reason after the bracket.
    void key_test_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("status");
        QTest::newRow("typed key accepted") << "test-key"
                                            << ""
                                            << "Speech key works";
        QTest::newRow("typed key refused") << "wrong-key"
                                           << ""
                                           << "Speech key was not accepted";
        // The environment holds the good key here, so a refusal proves that the typed one was
        // sent.
        QTest::newRow("typed key before the environment") << "wrong-key"
                                                          << "test-key"
                                                          << "Speech key was not accepted";
        // The service accepts "test-key", so the padding must be trimmed before the key is sent.
        QTest::newRow("environment key") << ""
                                         << "  test-key "
                                         << "Speech key works";
        QTest::newRow("no key anywhere") << ""
                                         << ""
                                         << "System keychain unavailable (";
    }

    void key_test()
    {
        QFETCH(QString, typed);
        QFETCH(QString, environment);
        QFETCH(QString, status);
        murmex::fakes::FakeSpeechService service;
        QVERIFY(service.listen() != 0);
        qputenv("MURMEX_SPEECH_API_URL", service.url().toUtf8());
        qputenv("MISTRAL_API_KEY", environment.toUtf8());
        SettingsWindow window;
        QSignalSpy done(&window, &SettingsWindow::key_work_finished);
        window.setProperty("speech_key_text", typed);

        window.test_speech_key();
        // The call returns before the service has answered, and the flag covers the time until
        // key_work_finished.
        QVERIFY(window.property("key_test_running").toBool());
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 20000);
        QVERIFY2(window.property("status_text").toString().startsWith(status),
                 qPrintable(window.property("status_text").toString()));
        QVERIFY(!window.property("key_test_running").toBool());
        // The variable belongs to the whole process, and a key left in it would be in force in
        // later windows.
        qunsetenv("MISTRAL_API_KEY");
    }

    void environment_key_is_named()
    {
        qputenv("MISTRAL_API_KEY", "  sk-env  ");
        SettingsWindow window;
        QTRY_COMPARE(window.property("key_state_text").toString(), QString("Using the key from MISTRAL_API_KEY."));
        qunsetenv("MISTRAL_API_KEY");
    }
};

QTEST_GUILESS_MAIN(TestSettingsSpeechKey)
#include "test_settings_speech_key.moc"
