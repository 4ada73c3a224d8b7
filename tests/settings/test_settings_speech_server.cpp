// The speech service choice in the settings window: a custom server's address, model and key, checked before they
// are saved.
#include "core/settings.h"
#include "settings/headless_settings.h"
#include "settings/settings_window.h"
#include "support/compare_json.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using murmex::config::Record;
using murmex::settings::SettingsWindow;
namespace config = murmex::config;

// Each test sets the page's properties as a user would, saves, and compares config.json with what
// the page then shows. The page speaks in labels ("Custom server"), the file in short values
// ("custom"), and both sides are checked.
class TestSettingsSpeechServer : public QObject
{
    Q_OBJECT

    HeadlessSettings _settings;
    // Path of the settings file of the running row, replaced by init before the next one.
    QString _file;

    // Compared word for word with both the status line and the snack, so a change to the window's
    // wording has to be made here too.
    static constexpr const char *BAD_ADDRESS
        = "The server address must start with http:// or https:// and name a host, such as http://127.0.0.1:8080/v1.";

private slots:
    void initTestCase() { HeadlessSettings::leave_the_desktop(); }

    void init()
    {
        _file = _settings.fresh_file();
        QVERIFY(!_file.isEmpty());
    }

    // The refusal column decides which half of the test runs. A row with a refusal expects an
    // untouched file and gives none as its record; a row without one lists just the keys it wants
    // compared.
    void the_server_is_checked_and_saved_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<Record>("saved");
        // Stands in the saved column of refused rows, where the test returns before reading it.
        const Record none;
        QTest::newRow("custom server, trimmed") << "Custom server"
                                                << " http://127.0.0.1:8080/v1 "
                                                << " whisper-1 "
                                                << ""
                                                << Record { { "speech_service", "custom" },
                                                            { "custom_server_url", "http://127.0.0.1:8080/v1" },
                                                            { "custom_server_model", "whisper-1" } };
        // An address that already names the whole transcription path is stored as it is, neither
        // shortened to its base nor extended.
        QTest::newRow("https with the full path")
            << "Custom server"
            << "https://stt.example/v1/audio/transcriptions"
            << "large-v3"
            << ""
            << Record { { "speech_service", "custom" },
                        { "custom_server_url", "https://stt.example/v1/audio/transcriptions" },
                        { "custom_server_model", "large-v3" } };
        QTest::newRow("not HTTP") << "Custom server"
                                  << "ftp://stt.example/v1"
                                  << "whisper-1" << BAD_ADDRESS << none;
        QTest::newRow("no scheme") << "Custom server"
                                   << "127.0.0.1:8080/v1"
                                   << "whisper-1" << BAD_ADDRESS << none;
        QTest::newRow("no address") << "Custom server"
                                    << ""
                                    << "whisper-1" << BAD_ADDRESS << none;
        // The address in this row is good, so the refusal can come only from the model, whose two
        // spaces count as nothing once trimmed.
        QTest::newRow("no model") << "Custom server"
                                  << "http://127.0.0.1:8080/v1"
                                  << "  "
                                  << "Enter the model name the server expects." << none;
        // The vendor's service needs neither: what the fields hold waits, unchecked, for a later switch.
        QTest::newRow("Mistral") << "Mistral"
                                 << "not an address"
                                 << ""
                                 << ""
                                 << Record { { "speech_service", "mistral" },
                                             { "custom_server_url", "not an address" },
                                             { "custom_server_model", "" } };
    }

    // Given a speech service and a server typed on the page, when Save is pressed, then a usable server is saved
    // as typed (trimmed); an address that is not http(s), or a missing model, is refused with a clear message and
    // the file stays as it was.
    void the_server_is_checked_and_saved()
    {
        QFETCH(QString, service);
        QFETCH(QString, address);
        QFETCH(QString, model);
        QFETCH(QString, refusal);
        QFETCH(Record, saved);
        SettingsWindow window;
        QSignalSpy snacks(&window, &SettingsWindow::snack_requested);
        // A fresh file opens on Mistral, so the custom rows really change the choice and the
        // Mistral row leaves it alone.
        QCOMPARE(window.property("speech_service").toString(), QStringLiteral("Mistral"));
        QCOMPARE(window.property("speech_service_labels").toStringList(), (QStringList { "Mistral", "Custom server" }));
        window.setProperty("speech_service", service);
        window.setProperty("custom_server_url_text", address);
        window.setProperty("custom_server_model_text", model);
        // Taken after the fields are filled and just before the save, so the comparison below
        // covers the whole record and not only the server keys.
        const Record before = config::load_from(_file);
        window.on_save();

        if (!refusal.isEmpty()) {
            COMPARE_JSON(config::load_from(_file), before);
            QCOMPARE(window.property("status_text").toString(), refusal);
            QCOMPARE(window.property("status_color").value<QColor>(), murmex::settings::WARNING);
            // One refused save gives one snack, even though the same text also goes to the status
            // line.
            QCOMPARE(snacks.count(), 1);
            QCOMPARE(snacks.first().first().toString(), refusal);
            // A refused save brings the system tab to the front, whichever tab was open; the
            // window here was never moved to it by the test.
            QCOMPARE(window.property("active_tab").toString(), QStringLiteral("system"));
            // The refused edits stay pending, so the user can correct the field and save again.
            QVERIFY(window.can_save());
            return;
        }
        const Record file = config::load_from(_file);
        // Only the keys listed in the row are compared; the other settings in the file are free to
        // hold their defaults.
        for (const auto &[key, value] : saved.items())
            COMPARE_JSON(file[key], value);
        QCOMPARE(window.property("status_text").toString(), QStringLiteral("Saved"));

        // A window opened on the saved file shows the same choice.
        SettingsWindow reopened;
        // The file holds "custom" or "mistral", so this also checks the way back from the stored
        // value to the label.
        QCOMPARE(reopened.property("speech_service").toString(), service);
        QCOMPARE(reopened.property("custom_server_url_text").toString(), address.trimmed());
        QCOMPARE(reopened.property("custom_server_model_text").toString(), model.trimmed());
        // Loading trimmed values must not look like an edit, or a window would offer to save right
        // after it opened.
        QVERIFY(!reopened.can_save());
    }

    // Of the combinations listed, only Live with a custom server gets a note. The other two rows
    // change one half of that pair each, which shows that neither half is enough by itself.
    void live_with_a_custom_server_is_explained_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("note");
        const QString note
            = QStringLiteral("Live needs the Mistral service: with a custom server, every dictation uses Batch.");
        QTest::newRow("Live, custom server") << "Live"
                                             << "Custom server" << note;
        QTest::newRow("Batch, custom server") << "Batch"
                                              << "Custom server"
                                              << "";
        QTest::newRow("Live, Mistral") << "Live"
                                       << "Mistral"
                                       << "";
    }

    void live_with_a_custom_server_is_explained()
    {
        QFETCH(QString, mode);
        QFETCH(QString, service);
        QFETCH(QString, note);
        SettingsWindow window;
        // Attached before both changes, since the test asks for at least one signal in each row. A
        // page bound to the note rereads it only when told.
        QSignalSpy changed(&window, &SettingsWindow::speech_service_note_changed);
        // The mode is set first and the service second, so the note has to take account of a mode
        // chosen earlier.
        window.on_mode_change(mode);
        window.setProperty("speech_service", service);
        QCOMPARE(window.property("speech_service_note").toString(), note);
        QVERIFY(!changed.isEmpty());
    }

    // Given no keychain, when a server key is saved, then the settings are saved without it, the user is told,
    // and the key stays typed and unsaved; config.json never holds it.
    void a_server_key_the_keychain_refuses_stays_typed()
    {
        SettingsWindow window;
        QSignalSpy snacks(&window, &SettingsWindow::snack_requested);
        QSignalSpy done(&window, &SettingsWindow::key_work_finished);
        window.setProperty("speech_service", QStringLiteral("Custom server"));
        window.setProperty("custom_server_url_text", QStringLiteral("http://127.0.0.1:8080/v1"));
        window.setProperty("custom_server_model_text", QStringLiteral("whisper-1"));
        // The spaces around the key are deliberate: they show below whether the field was left
        // exactly as typed.
        window.setProperty("custom_server_key_text", QStringLiteral(" local-secret-77 "));
        QVERIFY(window.can_save());
        window.on_save();
        // The keychain is tried in the background after on_save returns, so nothing about the key
        // can be checked before this.
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 30000);

        // A failed store must not clear or trim the field, as the typed text is the only copy the
        // user has in the window.
        QCOMPARE(window.property("custom_server_key_text").toString(), QStringLiteral(" local-secret-77 "));
        // The other settings are already written, so it is the key still waiting in its field that
        // keeps Save on offer.
        QVERIFY(window.can_save());
        QVERIFY(snacks.last().first().toString().startsWith(
            QStringLiteral("Unable to store the server key in the system keychain (")));
        QFile file(_file);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The search text is shorter than the key and has no spaces, so it finds a trimmed copy as
        // well as a padded one.
        QVERIFY(!file.readAll().contains("local-secret"));
        // Polled with its own timeout, so the test does not depend on the state text being ready
        // when key_work_finished arrives.
        QTRY_VERIFY_WITH_TIMEOUT(window.property("custom_server_key_state")
                                     .toString()
                                     .startsWith(QStringLiteral("System keychain unavailable (")),
                                 30000);
    }
};

QTEST_GUILESS_MAIN(TestSettingsSpeechServer)
#include "test_settings_speech_server.moc"
