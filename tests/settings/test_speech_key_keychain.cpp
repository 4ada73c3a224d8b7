// GLib names struct fields "signals", which Qt defines as a keyword: its header comes first.
#include <gio/gio.h>

#include "core/config.h"
#include "core/speech_key_store.h"
#include "settings/settings_window.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/prctl.h>

using murmex::KeyOrigin;
using murmex::SpeechKey;
using murmex::SpeechKeyStore;
using murmex::settings::SettingsWindow;

Q_DECLARE_METATYPE(KeyOrigin)

namespace
{

const QString SECRETS = QStringLiteral("org.freedesktop.secrets");
const QString SECRETS_PATH = QStringLiteral("/org/freedesktop/secrets");
const QString SERVICE_INTERFACE = QStringLiteral("org.freedesktop.Secret.Service");
const QString KEYRING_PASSWORD = QStringLiteral("murmex-test-keyring");

// A bus without service activation: nothing but the daemon started here can own the Secret Service name.
const QByteArray BUS_CONFIG = "<busconfig>\n"
                              "  <type>session</type>\n"
                              "  <listen>unix:tmpdir=/tmp</listen>\n"
                              "  <auth>EXTERNAL</auth>\n"
                              "  <policy context=\"default\">\n"
                              "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                              "    <allow eavesdrop=\"true\"/>\n"
                              "    <allow own=\"*\"/>\n"
                              "  </policy>\n"
                              "</busconfig>\n";

// The daemons die with the test process, so a crashed run leaves none behind.
void start_child(QProcess &process, const QString &program, const QStringList &arguments)
{
    process.setProgram(program);
    process.setArguments(arguments);
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process.start();
}

void stop_child(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(10000);
    }
}

} // namespace

// The speech key against a real Secret Service: gnome-keyring on a private session bus, with a throw-away login
// keyring that is created unlocked, so the user's own keyrings are never touched.
class TestSpeechKeyKeychain : public QObject
{
    Q_OBJECT

    QTemporaryDir _root;
    QTemporaryDir _config_dir;
    QProcess _bus;
    QProcess _keyring;
    QString _address;

    QDBusConnection probe() const { return QDBusConnection(QStringLiteral("keyring-probe")); }

    QDBusMessage call_secrets(const QString &path, const QString &interface, const QString &method,
                              const QVariantList &arguments) const
    {
        QDBusMessage message = QDBusMessage::createMethodCall(SECRETS, path, interface, method);
        message.setArguments(arguments);
        return probe().call(message, QDBus::Block, 5000);
    }

    // True once the default collection exists and is unlocked, so keychain jobs never wait for a prompt.
    bool login_collection_unlocked() const
    {
        const QDBusMessage alias
            = call_secrets(SECRETS_PATH, SERVICE_INTERFACE, QStringLiteral("ReadAlias"), { QStringLiteral("default") });
        if (alias.type() != QDBusMessage::ReplyMessage)
            return false;
        const QString collection = alias.arguments().value(0).value<QDBusObjectPath>().path();
        if (collection.isEmpty() || collection == QStringLiteral("/"))
            return false;
        const QDBusMessage locked
            = call_secrets(collection, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                           { QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked") });
        return locked.type() == QDBusMessage::ReplyMessage
            && !locked.arguments().value(0).value<QDBusVariant>().variant().toBool();
    }

    // Items the keyring holds under the store's service name, whoever wrote them; QtKeychain files the service name
    // under the attribute "server".
    QList<QDBusObjectPath> murmex_items() const
    {
        QMap<QString, QString> attributes;
        attributes.insert(QStringLiteral("server"), murmex::KEYCHAIN_SERVICE);
        const QDBusMessage found = call_secrets(SECRETS_PATH, SERVICE_INTERFACE, QStringLiteral("SearchItems"),
                                                { QVariant::fromValue(attributes) });
        QList<QDBusObjectPath> items;
        if (found.type() != QDBusMessage::ReplyMessage)
            return items;
        for (const QVariant &list : found.arguments()) {
            if (list.userType() == qMetaTypeId<QDBusArgument>()) {
                QList<QDBusObjectPath> paths;
                list.value<QDBusArgument>() >> paths;
                items += paths;
            } else {
                items += list.value<QList<QDBusObjectPath>>();
            }
        }
        return items;
    }

    QString read_bus_address()
    {
        while (!_bus.canReadLine() && _bus.state() == QProcess::Running)
            _bus.waitForReadyRead(1000);
        return QString::fromUtf8(_bus.readLine()).trimmed();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_root.isValid());
        QVERIFY(_config_dir.isValid());
        const QString dbus_daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        const QString keyring_daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        QVERIFY2(!dbus_daemon.isEmpty() && !keyring_daemon.isEmpty(),
                 "dbus-daemon and gnome-keyring-daemon are needed (scripts/setup installs them)");

        // given a private session bus
        const QDir root(_root.path());
        QFile config(root.filePath(QStringLiteral("bus.conf")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(BUS_CONFIG);
        config.close();
        start_child(_bus, dbus_daemon,
                    { QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                      QStringLiteral("--print-address=1") });
        QVERIFY2(_bus.waitForStarted(10000), qPrintable(_bus.errorString()));
        _address = read_bus_address();
        QVERIFY2(_address.startsWith(QStringLiteral("unix:")), _bus.readAllStandardError().constData());

        // and gnome-keyring's Secret Service on it, whose home, data and runtime folders are ours alone
        for (const char *folder : { "home", "data", "config", "run" })
            QVERIFY(root.mkpath(QString::fromLatin1(folder)));
        QVERIFY(QFile::setPermissions(root.filePath(QStringLiteral("run")),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), _address);
        environment.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("run")));
        _keyring.setProcessEnvironment(environment);
        // --unlock reads the login password from standard input and creates the login keyring with it.
        start_child(
            _keyring, keyring_daemon,
            { QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets") });
        QVERIFY2(_keyring.waitForStarted(10000), qPrintable(_keyring.errorString()));
        _keyring.write(KEYRING_PASSWORD.toUtf8());
        _keyring.closeWriteChannel();

        qDBusRegisterMetaType<QMap<QString, QString>>();
        QVERIFY(QDBusConnection::connectToBus(_address, QStringLiteral("keyring-probe")).isConnected());
        QTRY_VERIFY2_WITH_TIMEOUT(login_collection_unlocked(), _keyring.readAllStandardError().constData(), 30000);

        // The process's keychain jobs go to this bus; the desktop variables would steer QtKeychain to KWallet.
        qputenv("DBUS_SESSION_BUS_ADDRESS", _address.toUtf8());
        for (const char *name : { "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "KDE_SESSION_VERSION",
                                  "MISTRAL_API_KEY", "DISPLAY" })
            qunsetenv(name);
        qputenv("MURMEX_CONFIG_DIR", _config_dir.path().toUtf8());
    }

    void init()
    {
        // given an empty keyring and no settings file
        for (const QDBusObjectPath &item : murmex_items()) {
            const QDBusMessage deleted = call_secrets(item.path(), QStringLiteral("org.freedesktop.Secret.Item"),
                                                      QStringLiteral("Delete"), {});
            QVERIFY2(deleted.type() == QDBusMessage::ReplyMessage, qPrintable(deleted.errorMessage()));
        }
        QVERIFY(murmex_items().isEmpty());
        QFile::remove(QDir(_config_dir.path()).filePath(QStringLiteral("config.json")));
        qunsetenv("MISTRAL_API_KEY");
    }

    void cleanupTestCase()
    {
        // libsecret talks through GLib's shared session connection, which ends the process when its bus goes away.
        if (GDBusConnection *session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            g_dbus_connection_set_exit_on_close(session, FALSE);
            g_object_unref(session);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("keyring-probe"));
        stop_child(_keyring);
        stop_child(_bus);
    }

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
        QVERIFY(::kill(pid_t(_keyring.processId()), SIGSTOP) == 0);
        const SpeechKey stalled = SpeechKeyStore::read_keychain();
        QVERIFY(::kill(pid_t(_keyring.processId()), SIGCONT) == 0);
        QVERIFY2(stalled.error.contains(QStringLiteral("no answer from the system keychain")),
                 qPrintable(stalled.error));
        QCOMPARE(stalled.key, QString());
        QTRY_COMPARE_WITH_TIMEOUT(SpeechKeyStore::read_keychain().key, QStringLiteral("sk-stall-3333"), 30000);
    }
};

QTEST_GUILESS_MAIN(TestSpeechKeyKeychain)
#include "test_speech_key_keychain.moc"
