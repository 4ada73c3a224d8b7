// GLib names struct fields "signals", which Qt defines as a keyword: its header comes first.
#include <gio/gio.h>

#include "support/private_keyring.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QStandardPaths>
#include <QTest>
#include <csignal>
#include <sys/prctl.h>

namespace murmex::test_support
{

namespace
{

const QString SECRETS = QStringLiteral("org.freedesktop.secrets");
const QString SECRETS_PATH = QStringLiteral("/org/freedesktop/secrets");
const QString SERVICE_INTERFACE = QStringLiteral("org.freedesktop.Secret.Service");
const QString KEYRING_PASSWORD = QStringLiteral("murmex-test-keyring");
const char *const DESKTOP_VARIABLES[]
    = { "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "KDE_SESSION_VERSION" };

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

void start_child(QProcess &process, const QString &program, const QStringList &arguments)
{
    process.setProgram(program);
    process.setArguments(arguments);
    // Runs in the child between fork and exec, and the setting survives the exec. Linux sends the
    // signal when the thread that started the child ends, so start() belongs on a thread that
    // lives as long as the daemons are needed.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process.start();
}

// Asks the process to end and kills it if it is still there after 10 seconds. A process that never
// started or has already ended is left alone.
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

PrivateKeyring::~PrivateKeyring()
{
    // Runs before the members are destroyed, so the daemons have stopped by the time the temporary
    // folder they work in is removed.
    stop();
}

// The steps depend on each other: the bus must print its address before the keyring daemon can be
// given it, and the probe connection must exist before the login collection can be polled.
QString PrivateKeyring::start()
{
    if (!_root.isValid())
        return QStringLiteral("no temporary folder");
    const QString dbus_daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    const QString keyring_daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (dbus_daemon.isEmpty() || keyring_daemon.isEmpty())
        return QStringLiteral("dbus-daemon and gnome-keyring-daemon are needed (scripts/setup installs them)");

    const QDir root(_root.path());
    QFile config(root.filePath(QStringLiteral("bus.conf")));
    if (!config.open(QIODevice::WriteOnly))
        return config.errorString();
    config.write(BUS_CONFIG);
    config.close();
    // Without --nofork the daemon would leave the process that QProcess watches, and stop_child()
    // could not reach it. --print-address=1 writes the address to standard output, where it is
    // read below.
    start_child(_bus, dbus_daemon,
                { QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                  QStringLiteral("--print-address=1") });
    if (!_bus.waitForStarted(10000))
        return _bus.errorString();
    // Waits for a complete line, since a partial read would cut the address short. The loop also
    // ends when the daemon exits, which leaves no valid address, and its error output is then
    // returned.
    while (!_bus.canReadLine() && _bus.state() == QProcess::Running)
        _bus.waitForReadyRead(1000);
    _address = QString::fromUtf8(_bus.readLine()).trimmed();
    if (!_address.startsWith(QStringLiteral("unix:")))
        return QString::fromUtf8(_bus.readAllStandardError());

    // The keyring's home, data and runtime folders are ours alone.
    for (const char *folder : { "home", "data", "config", "run" })
        root.mkpath(QString::fromLatin1(folder));
    // The runtime folder is for its owner only, as the XDG base directory rules demand.
    QFile::setPermissions(root.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Starts out empty instead of copying this process's environment, so the daemon sees only the
    // variables set here and cannot find the user's session bus or folders.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), _address);
    environment.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("run")));
    _keyring.setProcessEnvironment(environment);
    // --unlock reads the login password from standard input and creates the login keyring with it.
    start_child(_keyring, keyring_daemon,
                { QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets") });
    if (!_keyring.waitForStarted(10000))
        return _keyring.errorString();
    // The password goes out without a newline, and closing the channel marks its end for the
    // daemon.
    _keyring.write(KEYRING_PASSWORD.toUtf8());
    _keyring.closeWriteChannel();

    // Qt D-Bus can only send a map of strings once its type is registered. items_of() passes one
    // to SearchItems.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    // Qt keeps the connection under this name after the temporary object is gone. probe() looks it
    // up by the same name, so the two must match.
    if (!QDBusConnection::connectToBus(_address, QStringLiteral("keyring-probe")).isConnected())
        return QStringLiteral("the private bus takes no connection");
    // Keychain jobs never wait for a prompt once the default collection exists and is unlocked.
    const QDeadlineTimer until(30000);
    // The deadline is checked between polls, and a poll makes up to two calls of at most 5 seconds
    // each, so the wait can run somewhat past 30 seconds.
    while (!login_collection_unlocked()) {
        if (until.hasExpired())
            return QStringLiteral("the login keyring did not open: ")
                + QString::fromUtf8(_keyring.readAllStandardError());
        QTest::qWait(100);
    }
    return {};
}

void PrivateKeyring::stop()
{
    // An empty address means that no bus is up or that it was already stopped, which is what makes
    // a second call do nothing.
    if (_address.isEmpty())
        return;
    // libsecret talks through GLib's shared session connection, which ends the process when its bus goes away.
    if (qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS") == _address) {
        // Applies only when this process was pointed at the private bus. The call returns GLib's
        // shared connection, so the flag also holds for libsecret, and the unref gives up just the
        // reference taken here. It has to happen while the bus is still running.
        if (GDBusConnection *session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            g_dbus_connection_set_exit_on_close(session, FALSE);
            g_object_unref(session);
        }
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("keyring-probe"));
    // The keyring daemon goes first, while its bus is still there, and the bus last.
    stop_child(_keyring);
    stop_child(_bus);
    _address.clear();
}

void PrivateKeyring::steer(QProcessEnvironment &environment) const
{
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), _address);
    for (const char *name : DESKTOP_VARIABLES)
        environment.remove(QString::fromLatin1(name));
}

// Call it after start(), as the address is empty before that, and before anything here opens the
// session bus: GLib and Qt keep their shared session connection, so a later change of the variable
// would not move it.
void PrivateKeyring::steer_this_process() const
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", _address.toUtf8());
    for (const char *name : DESKTOP_VARIABLES)
        qunsetenv(name);
}

QDBusMessage PrivateKeyring::call_secrets(const QString &path, const QString &interface, const QString &method,
                                          const QVariantList &arguments) const
{
    QDBusMessage message = QDBusMessage::createMethodCall(SECRETS, path, interface, method);
    message.setArguments(arguments);
    // Blocks for at most 5 seconds without running the event loop. A failure or timeout comes back
    // as an error message and not as an exception, so callers check the type of the reply.
    return probe().call(message, QDBus::Block, 5000);
}

// Asks which collection the alias "default" stands for, then reads that collection's Locked
// property. Any failed call counts as not unlocked, so start() simply polls again.
bool PrivateKeyring::login_collection_unlocked() const
{
    const QDBusMessage alias
        = call_secrets(SECRETS_PATH, SERVICE_INTERFACE, QStringLiteral("ReadAlias"), { QStringLiteral("default") });
    if (alias.type() != QDBusMessage::ReplyMessage)
        return false;
    const QString collection = alias.arguments().value(0).value<QDBusObjectPath>().path();
    // The service answers with the path "/" when no collection has the alias yet. An empty path
    // covers a reply without a usable argument.
    if (collection.isEmpty() || collection == QStringLiteral("/"))
        return false;
    const QDBusMessage locked
        = call_secrets(collection, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                       { QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked") });
    // Properties.Get wraps its value in a D-Bus variant, which has to be unpacked before the
    // boolean can be read.
    return locked.type() == QDBusMessage::ReplyMessage
        && !locked.arguments().value(0).value<QDBusVariant>().variant().toBool();
}

QList<QDBusObjectPath> PrivateKeyring::items_of(const QString &service) const
{
    QMap<QString, QString> attributes;
    attributes.insert(QStringLiteral("server"), service);
    const QDBusMessage found = call_secrets(SECRETS_PATH, SERVICE_INTERFACE, QStringLiteral("SearchItems"),
                                            { QVariant::fromValue(attributes) });
    QList<QDBusObjectPath> items;
    // A failed search gives the same empty list as a search without matches.
    if (found.type() != QDBusMessage::ReplyMessage)
        return items;
    // SearchItems replies with two lists, the unlocked items and the locked ones, and both are
    // gathered. A list may arrive still marshalled as a QDBusArgument or already converted, hence
    // the two branches.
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

// Stops at the first item that cannot be deleted, with the earlier ones already gone. Finding no
// items counts as success.
QString PrivateKeyring::delete_items_of(const QString &service) const
{
    for (const QDBusObjectPath &item : items_of(service)) {
        const QDBusMessage deleted
            = call_secrets(item.path(), QStringLiteral("org.freedesktop.Secret.Item"), QStringLiteral("Delete"), {});
        if (deleted.type() != QDBusMessage::ReplyMessage)
            return deleted.errorMessage();
    }
    return {};
}

} // namespace murmex::test_support
