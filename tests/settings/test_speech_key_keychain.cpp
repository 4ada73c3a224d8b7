#include "core/config.h"
#include "core/speech_key_store.h"
#include "settings/settings_window.h"
#include "support/private_keyring.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using murmex::KeyOrigin;
using murmex::SpeechKey;
using murmex::SpeechKeyStore;
using murmex::settings::SettingsWindow;
using murmex::test_support::PrivateKeyring;

Q_DECLARE_METATYPE(KeyOrigin)

// The speech key against a real Secret Service: gnome-keyring on a private session bus, with a throw-away login
// keyring that is created unlocked, so the user's own keyrings are never touched.
class TestSpeechKeyKeychain : public QObject
{
    Q_OBJECT

    QTemporaryDir _config_dir;
    PrivateKeyring _keyring;

    QList<QDBusObjectPath> murmex_items() const { return _keyring.items_of(murmex::KEYCHAIN_SERVICE); }

private slots:
    void initTestCase()
    {
        QVERIFY(_config_dir.isValid());
        const QString problem = _keyring.start();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // The process's keychain jobs go to this bus.
        _keyring.steer_this_process();
        for (const char *name : { "MISTRAL_API_KEY", "DISPLAY" })
            qunsetenv(name);
        qputenv("MURMEX_CONFIG_DIR", _config_dir.path().toUtf8());
    }

    void init()
    {
        // given an empty keyring and no settings file
        const QString problem = _keyring.delete_items_of(murmex::KEYCHAIN_SERVICE);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY(murmex_items().isEmpty());
        QFile::remove(QDir(_config_dir.path()).filePath(QStringLiteral("config.json")));
        qunsetenv("MISTRAL_API_KEY");
    }

    void cleanupTestCase() { _keyring.stop(); }

    void stored_key_round_trip()
    {
        const SpeechKey nothing = SpeechKeyStore::read_keychain();
        QCOMPARE(nothing.error, QString());
        QCOMPARE(nothing.origin, KeyOrigin::None);

        // when a key is stored and then replaced
        QCOMPARE(SpeechKeyStore::write_keychain(QStringLiteral("  sk-first-1111  ")), QString());
        QCOMPARE(SpeechKeyStore::read_keychain().key, QStringLiteral("sk-first-1111"));
        QCOMPARE(SpeechKeyStore::write_keychain(QStringLiteral("sk-second-2222")), QString());

        // then the Secret Service holds one item, and reading gives the newer key from the keychain
        QCOMPARE(murmex_items().size(), 1);
        const SpeechKey stored = SpeechKeyStore::read_keychain();
        QCOMPARE(stored.key, QStringLiteral("sk-second-2222"));
        QCOMPARE(stored.origin, KeyOrigin::Keychain);
        QCOMPARE(stored.error, QString());
    }

    // The custom server's key lives beside the vendor's, and neither read gives the other.
    void custom_server_key_has_its_own_entry()
    {
        QCOMPARE(SpeechKeyStore::read_custom_server_key().key, QString());
        QCOMPARE(SpeechKeyStore::write_keychain(QStringLiteral("sk-vendor-5555")), QString());
        QCOMPARE(SpeechKeyStore::read_custom_server_key().key, QString());

        QCOMPARE(SpeechKeyStore::write_custom_server_key(QStringLiteral(" local-6666 ")), QString());
        QCOMPARE(SpeechKeyStore::read_custom_server_key().key, QStringLiteral("local-6666"));
        QCOMPARE(SpeechKeyStore::read_keychain().key, QStringLiteral("sk-vendor-5555"));
        QCOMPARE(murmex_items().size(), 2);

        QCOMPARE(SpeechKeyStore::write_custom_server_key(QString()), QString());
        QCOMPARE(SpeechKeyStore::read_custom_server_key().key, QString());
        QCOMPARE(SpeechKeyStore::read_keychain().key, QStringLiteral("sk-vendor-5555"));
        QCOMPARE(SpeechKeyStore::write_custom_server_key(QString()), QString());
    }

    void resolve_order_data()
    {
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("key");
        QTest::addColumn<KeyOrigin>("origin");
        QTest::newRow("environment before keychain")
            << QStringLiteral("  sk-env-3333 ") << QStringLiteral("sk-env-3333") << KeyOrigin::Environment;
        QTest::newRow("unset falls back to keychain")
            << QString() << QStringLiteral("sk-stored-4444") << KeyOrigin::Keychain;
        QTest::newRow("blank falls back to keychain")
            << QStringLiteral("   ") << QStringLiteral("sk-stored-4444") << KeyOrigin::Keychain;
    }

    void resolve_order()
    {
        QFETCH(QString, environment);
        QFETCH(QString, key);
        QFETCH(KeyOrigin, origin);
        QCOMPARE(SpeechKeyStore::write_keychain(QStringLiteral("sk-stored-4444")), QString());
        if (!environment.isNull())
            qputenv("MISTRAL_API_KEY", environment.toUtf8());

        const SpeechKey resolved = SpeechKeyStore::resolve();
        QCOMPARE(resolved.key, key);
        QCOMPARE(resolved.origin, origin);
        QCOMPARE(resolved.error, QString());
    }

    void save_stores_typed_key_in_keychain_only()
    {
        SettingsWindow window;
        QSignalSpy snacks(&window, &SettingsWindow::snack_requested);
        QSignalSpy done(&window, &SettingsWindow::key_work_finished);
        QTRY_COMPARE_WITH_TIMEOUT(window.property("key_state_text").toString(), QStringLiteral("No key stored yet."),
                                  30000);

        // when a key is typed and the settings are saved
        window.setProperty("speech_key_text", QStringLiteral("  sk-typed-5555  "));
        window.on_save();
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 30000);

        // then the keychain has it, the field is emptied and the settings file never saw it
        for (const QList<QVariant> &snack : snacks)
            QVERIFY2(!snack.first().toString().startsWith(QStringLiteral("Unable")),
                     qPrintable(snack.first().toString()));
        const SpeechKey stored = SpeechKeyStore::read_keychain();
        QCOMPARE(stored.key, QStringLiteral("sk-typed-5555"));
        QCOMPARE(stored.origin, KeyOrigin::Keychain);
        QCOMPARE(window.property("speech_key_text").toString(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(window.property("key_state_text").toString(),
                                  QStringLiteral("A key is stored in the system keychain."), 30000);
        QFile file(QDir(_config_dir.path()).filePath(QStringLiteral("config.json")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray saved = file.readAll();
        QVERIFY(saved.contains("\"device_id\""));
        QVERIFY(!saved.contains("sk-typed"));
    }

    // Given a custom server on the page, when its key is saved and later removed, then the key sits in the
    // server's own entry only, never in the vendor's entry or config.json, and the page says whether one is kept.
    void save_stores_the_server_key_in_its_own_entry()
    {
        SettingsWindow window;
        QSignalSpy done(&window, &SettingsWindow::key_work_finished);
        window.setProperty("speech_service", QStringLiteral("Custom server"));
        window.setProperty("custom_server_url_text", QStringLiteral("http://127.0.0.1:8080/v1"));
        window.setProperty("custom_server_model_text", QStringLiteral("whisper-1"));
        window.setProperty("custom_server_key_text", QStringLiteral(" local-typed-8888 "));
        window.on_save();
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 30000);

        QCOMPARE(SpeechKeyStore::read_custom_server_key().key, QStringLiteral("local-typed-8888"));
        QCOMPARE(SpeechKeyStore::read_keychain().key, QString());
        QCOMPARE(window.property("custom_server_key_text").toString(), QString());
        QVERIFY(!window.can_save());
        QTRY_COMPARE_WITH_TIMEOUT(window.property("custom_server_key_state").toString(),
                                  QStringLiteral("A key for this server is stored in the system keychain."), 30000);
        QVERIFY(window.property("custom_server_key_stored").toBool());
        QFile file(QDir(_config_dir.path()).filePath(QStringLiteral("config.json")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray saved = file.readAll();
        QVERIFY(saved.contains("\"custom_server_url\""));
        QVERIFY(!saved.contains("local-typed"));

        window.forget_custom_server_key();
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, 30000);
        QCOMPARE(SpeechKeyStore::read_custom_server_key().key, QString());
        QTRY_COMPARE_WITH_TIMEOUT(window.property("custom_server_key_state").toString(),
                                  QStringLiteral("No key stored; many local servers need none."), 30000);
        QVERIFY(!window.property("custom_server_key_stored").toBool());
    }

    // Given a Secret Service that stops answering (stalled, as a hung daemon is), when the key is read, then the
    // read gives up within its bound with a reason, and works again once the service answers.
    void stalled_keychain_gives_up_with_a_reason()
    {
        QCOMPARE(SpeechKeyStore::write_keychain(QStringLiteral("sk-stall-3333")), QString());
        QVERIFY(::kill(pid_t(_keyring.keyring_pid()), SIGSTOP) == 0);
        const SpeechKey stalled = SpeechKeyStore::read_keychain();
        QVERIFY(::kill(pid_t(_keyring.keyring_pid()), SIGCONT) == 0);
        QVERIFY2(stalled.error.contains(QStringLiteral("no answer from the system keychain")),
                 qPrintable(stalled.error));
        QCOMPARE(stalled.key, QString());
        QTRY_COMPARE_WITH_TIMEOUT(SpeechKeyStore::read_keychain().key, QStringLiteral("sk-stall-3333"), 30000);
    }
};

QTEST_GUILESS_MAIN(TestSpeechKeyKeychain)
#include "test_speech_key_keychain.moc"
