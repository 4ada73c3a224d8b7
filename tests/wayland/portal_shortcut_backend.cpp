// Stands in for a desktop's global shortcuts backend behind the real xdg-desktop-portal: it answers the portal's
// requests as a user at the approval dialog would ("approve" or "refuse" on the command line) and, on the test's
// request, reports the bound shortcuts as pressed or released. The test drives it through
// org.murmex.test.ShortcutBackend on the same object.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QDateTime>
#include <QStringList>
#include <cstdio>

namespace
{

// Travels as the D-Bus structure (sa{sv}). The two operators below fix that signature by the order
// in which they stream the fields, so both must keep the same order.
struct BoundShortcut {
    QString id;
    QVariantMap properties;
};

QDBusArgument &operator<<(QDBusArgument &argument, const BoundShortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

// qDBusRegisterMetaType needs this reader as well as the writer, although BindShortcuts unpacks
// its list by hand.
const QDBusArgument &operator>>(const QDBusArgument &argument, BoundShortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace

// The macro has to stand at global scope and before the first QVariant::fromValue of the type,
// which is why the unnamed namespace is closed here and opened again.
Q_DECLARE_METATYPE(BoundShortcut)

namespace
{

const QString OBJECT_PATH = QStringLiteral("/org/freedesktop/portal/desktop");
const QString IMPL_INTERFACE = QStringLiteral("org.freedesktop.impl.portal.GlobalShortcuts");
const QString CONTROL_INTERFACE = QStringLiteral("org.murmex.test.ShortcutBackend");

class ShortcutBackend : public QDBusVirtualObject
{
public:
    explicit ShortcutBackend(bool approve)
        : _approve(approve)
    {
    }

    QString introspect(const QString &) const override { return {}; }

    // Dispatches by hand. Returning true tells QtDBus that the message was answered; false leaves
    // it to QtDBus to reply with an error.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QString member = message.member();
        const QList<QVariant> args = message.arguments();
        // Tested before the path check because a session is closed on its own object path, below
        // OBJECT_PATH. Closing any session also empties the list of bound shortcuts.
        if (message.interface() == QStringLiteral("org.freedesktop.impl.portal.Session") && member == "Close") {
            _sessions.removeAll(message.path());
            _bound.clear();
            return connection.send(message.createReply());
        }
        if (message.path() != OBJECT_PATH)
            return false;
        // The argument count guards the indexing below: args[1] is the session's object path. In
        // the reply, 0 is the portal's code for success, followed by a map of results.
        if (member == QStringLiteral("CreateSession") && args.size() == 4) {
            const QString session = args[1].value<QDBusObjectPath>().path();
            _sessions.append(session);
            // The front end passes on the session's shortcuts from this answer and warns when there are none.
            QVariantMap results = _shortcuts_result();
            results.insert(QStringLiteral("session_handle"), session);
            return connection.send(message.createReply({ 0u, results }));
        }
        // args[1] is the session and args[2] the list of shortcuts. When refusing, the reply
        // carries 1, the portal's code for a request the user cancelled, and nothing is recorded.
        if (member == QStringLiteral("BindShortcuts") && args.size() == 5) {
            if (!_approve)
                return connection.send(message.createReply({ 1u, QVariantMap {} }));
            _bound_session = args[1].value<QDBusObjectPath>().path();
            // QtDBus hands over a nested array still packed. The variable must be const: the const
            // overloads of beginArray and beginStructure read, the others write.
            const QDBusArgument list = args[2].value<QDBusArgument>();
            list.beginArray();
            while (!list.atEnd()) {
                QString id;
                QVariantMap properties;
                list.beginStructure();
                list >> id >> properties;
                list.endStructure();
                // An id "dictate" with the preferred trigger "CTRL+SHIFT+space" is stored as
                // "dictate=CTRL+SHIFT+space"; without a preferred trigger it becomes "dictate=".
                _bound.append(id + QLatin1Char('=') + properties.value(QStringLiteral("preferred_trigger")).toString());
            }
            list.endArray();
            return connection.send(message.createReply({ 0u, _shortcuts_result() }));
        }
        if (member == QStringLiteral("ListShortcuts"))
            return connection.send(message.createReply({ 0u, _shortcuts_result() }));
        // From here on only the test's own interface is served; the portal requests above are told
        // apart by member name and, for two of them, by argument count.
        if (message.interface() != CONTROL_INTERFACE)
            return false;
        if (member == QStringLiteral("Bound"))
            return connection.send(message.createReply(QVariant(_bound)));
        if (member == QStringLiteral("OpenSessions"))
            return connection.send(message.createReply(QVariant(static_cast<int>(_sessions.size()))));
        // Sends one signal for each bound shortcut and then the empty reply. With nothing bound,
        // the caller still gets its reply and no signal goes out.
        if (member == QStringLiteral("Press") || member == QStringLiteral("Release")) {
            const QString name
                = member == QStringLiteral("Press") ? QStringLiteral("Activated") : QStringLiteral("Deactivated");
            for (const QString &entry : std::as_const(_bound)) {
                QDBusMessage signal = QDBusMessage::createSignal(OBJECT_PATH, IMPL_INTERFACE, name);
                // The argument types make up the signal's signature (osta{sv}): session path,
                // shortcut id, time in milliseconds as an unsigned 64-bit number, and options. A
                // plain string for the session or a signed time would change it.
                signal << QVariant::fromValue(QDBusObjectPath(_bound_session)) << entry.section(QLatin1Char('='), 0, 0)
                       << static_cast<qulonglong>(QDateTime::currentMSecsSinceEpoch()) << QVariantMap {};
                connection.send(signal);
            }
            return connection.send(message.createReply());
        }
        return false;
    }

private:
    // The bound shortcuts as the desktop describes them back: a(sa{sv}) with each one's trigger.
    QVariantMap _shortcuts_result() const
    {
        QList<BoundShortcut> shortcuts;
        // The id is the text before the first '=' and the trigger is everything after it, so a
        // trigger may itself contain '=' but an id may not.
        for (const QString &entry : _bound)
            shortcuts.append({ entry.section(QLatin1Char('='), 0, 0),
                               { { QStringLiteral("trigger_description"), entry.section(QLatin1Char('='), 1) } } });
        return { { QStringLiteral("shortcuts"), QVariant::fromValue(shortcuts) } };
    }

    bool _approve;
    QStringList _sessions;
    // Session of the latest approved bind; Press and Release name it in their signals.
    QString _bound_session;
    QStringList _bound; // "id=trigger"
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Both types must be registered before a reply carries them, or QtDBus cannot marshal the
    // variant. The list is registered separately from its element.
    qDBusRegisterMetaType<BoundShortcut>();
    qDBusRegisterMetaType<QList<BoundShortcut>>();
    if (app.arguments().size() != 3) {
        std::fprintf(stderr, "usage: portal_shortcut_backend approve|refuse BUS_NAME\n");
        return 2;
    }
    // Every word other than "approve" refuses.
    ShortcutBackend backend(app.arguments()[1] == QStringLiteral("approve"));
    QDBusConnection bus = QDBusConnection::sessionBus();
    // SubPath also routes calls on paths below OBJECT_PATH here, which the session's Close depends
    // on. The object is registered before the bus name, so whoever waits for the name finds an
    // object that already answers.
    if (!bus.registerVirtualObject(OBJECT_PATH, &backend, QDBusConnection::SubPath)
        || !bus.registerService(app.arguments()[2])) {
        std::fprintf(stderr, "portal_shortcut_backend: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    return app.exec();
}
