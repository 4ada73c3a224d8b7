// Stands in for the desktop's own RemoteDesktop portal backend (the part that shows the consent dialog) in tests:
// it answers as a user would, approving or refusing as the answer file says, and hands the approved keyboard
// session to mutter's own org.gnome.Mutter.RemoteDesktop. Every request is written to a log, one line each.
//   remote_desktop_backend ANSWER_FILE LOG_FILE
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QMap>

namespace
{

const QString MUTTER = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString MUTTER_SESSION = QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session");

} // namespace

// QtDBus exports the public slots as methods of the interface named in Q_CLASSINFO. A slot's
// return value is the first output argument and the non-const reference "results" the second, so
// the parameter lists here are the wire format. The codes returned are the portal's: 0 for
// success, 1 for cancelled by the user, 2 for ended otherwise.
class RemoteDesktopBackend : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.RemoteDesktop")
    Q_PROPERTY(uint AvailableDeviceTypes READ available_device_types)
    Q_PROPERTY(uint version READ version)

public:
    RemoteDesktopBackend(QString answer_path, QString log_path)
        : _answer_path(std::move(answer_path))
        , _log_path(std::move(log_path))
    {
    }

    // A bit mask of the portal's device types, keyboard 1 and pointer 2, so 3 in all. Start grants
    // the keyboard bit alone.
    uint available_device_types() const { return 1 | 2; }
    uint version() const { return 1; }

public slots:
    uint CreateSession(const QDBusObjectPath &, const QDBusObjectPath &session, const QString &, const QVariantMap &,
                       QVariantMap &results)
    {
        // Mutter opens a session of its own and answers with its object path. The front end knows
        // only the path it chose itself, so the pair is stored for the later calls to look up.
        const QDBusMessage reply = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            MUTTER, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), MUTTER, QStringLiteral("CreateSession")));
        // The type is checked before the argument is used, since an error also arrives as a
        // message. On failure no pair is stored.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            _log(QStringLiteral("create failed: ") + reply.errorMessage());
            return 2;
        }
        _sessions[session.path()] = reply.arguments().first().value<QDBusObjectPath>().path();
        _log(QStringLiteral("create"));
        results.insert(QStringLiteral("session_id"), session.path());
        return 0;
    }

    uint SelectDevices(const QDBusObjectPath &, const QDBusObjectPath &, const QString &, const QVariantMap &options,
                       QVariantMap &)
    {
        // Only records what was asked; the choice has no effect on Start. Absent options are
        // logged as 0, for example "select types=1 persist_mode=0 restore_data=no".
        _log(QStringLiteral("select types=%1 persist_mode=%2 restore_data=%3")
                 .arg(options.value(QStringLiteral("types")).toUInt())
                 .arg(options.value(QStringLiteral("persist_mode")).toUInt())
                 .arg(options.contains(QStringLiteral("restore_data")) ? QStringLiteral("yes") : QStringLiteral("no")));
        return 0;
    }

    uint Start(const QDBusObjectPath &, const QDBusObjectPath &session, const QString &, const QString &,
               const QVariantMap &, QVariantMap &results)
    {
        // Read anew at each Start, so a test can change the answer while this program runs. A file
        // that cannot be opened counts as approval, and trimming lets "refuse" with a newline
        // still refuse.
        QFile answer(_answer_path);
        const bool approve = !answer.open(QIODevice::ReadOnly) || answer.readAll().trimmed() != "refuse";
        if (!approve) {
            _log(QStringLiteral("start refused"));
            return 1;
        }
        // value() yields an empty path for an unknown session and, unlike operator[], adds no
        // entry to the map.
        const QDBusMessage reply = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            MUTTER, _sessions.value(session.path()), MUTTER_SESSION, QStringLiteral("Start")));
        if (reply.type() != QDBusMessage::ReplyMessage) {
            _log(QStringLiteral("start failed: ") + reply.errorMessage());
            return 2;
        }
        _log(QStringLiteral("start approved"));
        // The results are filled only after mutter has started the session, so a refusal or
        // failure returns them empty.
        results.insert(QStringLiteral("devices"), uint(1));
        // What a backend keeps to restore the session without asking; the front end turns it into a token.
        results.insert(QStringLiteral("persist_mode"), uint(2));
        return 0;
    }

    void NotifyKeyboardKeysym(const QDBusObjectPath &session, const QVariantMap &, int keysym, uint state)
    {
        // The portal sends the keysym signed and the state as a number, while mutter takes an
        // unsigned keysym and a boolean: state 1 becomes true for pressed, 0 becomes false for
        // released.
        QDBusMessage call = QDBusMessage::createMethodCall(MUTTER, _sessions.value(session.path()), MUTTER_SESSION,
                                                           QStringLiteral("NotifyKeyboardKeysym"));
        call << uint(keysym) << (state != 0);
        // Waits for mutter's reply, so one key event is dealt with before the next is passed on.
        QDBusConnection::sessionBus().call(call);
    }

private:
    void _log(const QString &line)
    {
        // Opened and closed for each line, so the line is in the file by the time the method
        // returns and a test can read the log while this program runs.
        QFile log(_log_path);
        if (log.open(QIODevice::Append))
            log.write((line + QLatin1Char('\n')).toUtf8());
    }

    QString _answer_path;
    QString _log_path;
    // From the front end's session path to mutter's session path.
    QMap<QString, QString> _sessions;
};

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    // The program name plus the two file paths.
    if (application.arguments().size() < 3)
        return 2;
    RemoteDesktopBackend backend(application.arguments()[1], application.arguments()[2]);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object is exported before the name is claimed, so a caller that waits for the name finds
    // the methods in place.
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &backend,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)
        || !bus.registerService(QStringLiteral("org.murmex.TestPortal")))
        return 1;
    return application.exec();
}

#include "remote_desktop_backend.moc"
