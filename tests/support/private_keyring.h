#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <QVariantList>

// gnome-keyring's Secret Service on a private session bus, with a throw-away login keyring that is created
// unlocked, so the user's own keyrings are never touched. The daemons die with the test process, so a crashed run
// leaves none behind.
namespace murmex::test_support
{

class PrivateKeyring
{
public:
    PrivateKeyring() = default;
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring &) = delete;
    PrivateKeyring &operator=(const PrivateKeyring &) = delete;

    // Empty once the service answers with its login collection unlocked, else what went wrong.
    QString start();
    // Lets this process's own keychain calls outlive the bus, then stops both daemons; safe to call twice.
    void stop();

    // DBUS_SESSION_BUS_ADDRESS for whoever is to use this keyring.
    QString address() const { return _address; }
    qint64 keyring_pid() const { return _keyring.processId(); }
    // What a process that reads the keychain needs: this bus, and none of the desktop variables that would steer
    // QtKeychain to KWallet.
    void steer(QProcessEnvironment &environment) const;
    // The same for this process.
    void steer_this_process() const;

    QDBusMessage call_secrets(const QString &path, const QString &interface, const QString &method,
                              const QVariantList &arguments) const;
    // Items the keyring holds under the service name, whoever wrote them; QtKeychain files the service name under
    // the attribute "server".
    QList<QDBusObjectPath> items_of(const QString &service) const;
    // Deletes them; empty on success, else the service's reason.
    QString delete_items_of(const QString &service) const;

private:
    QDBusConnection probe() const { return QDBusConnection(QStringLiteral("keyring-probe")); }
    bool login_collection_unlocked() const;

    QTemporaryDir _root;
    QProcess _bus;
    QProcess _keyring;
    QString _address;
};

} // namespace murmex::test_support
