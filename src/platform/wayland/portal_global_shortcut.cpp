/*
 * Binds one global shortcut through the desktop portal over D-Bus and turns its press and release
 * signals into callback calls. portal_global_shortcut() first probes the portal on a connection
 * with a name of its own, which the returned object then uses and finally drops. run() keeps a
 * PortalSession and an event loop on its stack; each request subscribes to its Response before the
 * call is sent and continues in a slot, so CreateSession leads on to BindShortcuts. stop() may
 * come from another thread, and the mutex guards the loop pointer and stop flag the two share.
 */
#include "platform/wayland/portal_global_shortcut.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QObject>
#include <QRandomGenerator>
#include <QVariantMap>
#include <atomic>
#include <condition_variable>
#include <mutex>
// Xlib's macros clash with Qt names, so it comes last.
#include "platform/linux/x11_support.h"

namespace
{

// One entry of BindShortcuts' list: the shortcut's id and its properties.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

// The entry travels as a D-Bus structure of a string and a property map, so the order of the two
// fields is part of the call's signature.
QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

// qDBusRegisterMetaType() requires this direction too; it must read the fields in the order they
// are written.
const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace

// Has to stand at global scope, and before the first use of the type in a QVariant.
Q_DECLARE_METATYPE(PortalShortcut)

namespace murmex::platform
{

namespace
{

const QString PORTAL_SERVICE = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PORTAL_PATH = QStringLiteral("/org/freedesktop/portal/desktop");
const QString SHORTCUTS_INTERFACE = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
// Sent when binding and compared again in _report(), so both sides must use this one text.
const QString SHORTCUT_ID = QStringLiteral("dictate");
// Asking whether the portal is there runs on the widget's thread, which must stay responsive.
constexpr int PROBE_TIMEOUT_MS = 2000;
// The calls themselves only create requests; the user's answer comes later as a signal.
constexpr int CALL_TIMEOUT_MS = 10000;
// Response codes of a portal request.
constexpr uint RESPONSE_SUCCESS = 0;

// Qt shares one connection among callers that use the same name, so each shortcut takes a new
// number; otherwise dropping one would cut off another.
std::atomic<int> connection_counter { 0 };

// The token becomes the last element of an object path, which allows only letters, digits and
// underscores. A draw of 42 gives murmex_42.
QString random_token()
{
    return QStringLiteral("murmex_%1").arg(QRandomGenerator::global()->generate());
}

// Reads a property only to see whether the interface answers: the version itself is not looked at,
// and an error or a timeout counts as not offered.
bool portal_offers_shortcuts(const QDBusConnection &connection)
{
    if (!connection.isConnected())
        return false;
    QDBusMessage probe = QDBusMessage::createMethodCall(
        PORTAL_SERVICE, PORTAL_PATH, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    probe << SHORTCUTS_INTERFACE << QStringLiteral("version");
    return connection.call(probe, QDBus::Block, PROBE_TIMEOUT_MS).type() == QDBusMessage::ReplyMessage;
}

// Lives on run()'s thread: a portal session holding the one shortcut, from CreateSession to Close.
class PortalSession : public QObject
{
    Q_OBJECT

public:
    PortalSession(QDBusConnection connection, const KeyCombination &combination, const ShortcutCallback &callback,
                  const ShortcutNotice &notice, QEventLoop &loop)
        : _connection(std::move(connection))
        , _combination(combination)
        , _callback(callback)
        , _notice(notice)
        , _loop(loop)
    {
    }

    // Subscribes before sending, because the portal may answer as soon as it has the call. The
    // path can be worked out beforehand since the portal builds it from the handle_token passed
    // along.
    void start()
    {
        const QString token = random_token();
        _request_path = _request_path_for(token);
        _connection.connect(PORTAL_SERVICE, _request_path, QStringLiteral("org.freedesktop.portal.Request"),
                            QStringLiteral("Response"), this, SLOT(_session_created(uint, QVariantMap)));
        QDBusMessage call = QDBusMessage::createMethodCall(PORTAL_SERVICE, PORTAL_PATH, SHORTCUTS_INTERFACE,
                                                           QStringLiteral("CreateSession"));
        call << QVariantMap { { QStringLiteral("handle_token"), token },
                              { QStringLiteral("session_handle_token"), random_token() } };
        _send(call);
    }

    // Leaves the desktop free to give the combination to someone else.
    void close()
    {
        // Empty until CreateSession has succeeded and again after a close, so run() can call this
        // after _fail() already has.
        if (_session_handle.isEmpty())
            return;
        _connection.call(QDBusMessage::createMethodCall(PORTAL_SERVICE, _session_handle,
                                                        QStringLiteral("org.freedesktop.portal.Session"),
                                                        QStringLiteral("Close")),
                         QDBus::Block, PROBE_TIMEOUT_MS);
        _session_handle.clear();
    }

private slots:
    void _session_created(uint response, const QVariantMap &results)
    {
        _forget_request();
        // Some portal versions give the handle as a string, others as an object path.
        const QVariant handle = results.value(QStringLiteral("session_handle"));
        if (response == RESPONSE_SUCCESS)
            _session_handle = handle.metaType() == QMetaType::fromType<QDBusObjectPath>()
                ? handle.value<QDBusObjectPath>().path()
                : handle.toString();
        // Covers both a refused request and a success that carries no handle.
        if (_session_handle.isEmpty()) {
            _fail("Shortcut " + key_combination_label(_combination)
                  + " could not be set up by the desktop: start Murmex with the mouse.");
            return;
        }
        // Connected before the binding is requested, so a press right after the user's approval is
        // not missed.
        _connection.connect(PORTAL_SERVICE, PORTAL_PATH, SHORTCUTS_INTERFACE, QStringLiteral("Activated"), this,
                            SLOT(_activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
        _connection.connect(PORTAL_SERVICE, PORTAL_PATH, SHORTCUTS_INTERFACE, QStringLiteral("Deactivated"), this,
                            SLOT(_deactivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
        const QString token = random_token();
        _request_path = _request_path_for(token);
        _connection.connect(PORTAL_SERVICE, _request_path, QStringLiteral("org.freedesktop.portal.Request"),
                            QStringLiteral("Response"), this, SLOT(_bound(uint, QVariantMap)));
        const PortalShortcut shortcut { SHORTCUT_ID,
                                        { { QStringLiteral("description"), QStringLiteral("Start or stop dictation") },
                                          { QStringLiteral("preferred_trigger"),
                                            QString::fromStdString(portal_trigger(_combination)) } } };
        QDBusMessage call = QDBusMessage::createMethodCall(PORTAL_SERVICE, PORTAL_PATH, SHORTCUTS_INTERFACE,
                                                           QStringLiteral("BindShortcuts"));
        // The handle goes out as an object path whichever form it arrived in, since the call's
        // signature demands that type.
        call << QVariant::fromValue(QDBusObjectPath(_session_handle))
             << QVariant::fromValue(QList<PortalShortcut> { shortcut }) << QString()
             << QVariantMap { { QStringLiteral("handle_token"), token } };
        _send(call);
    }

    // Success needs no further step, as the press and release signals are already connected. A
    // refusal also gives up the session, through _fail().
    void _bound(uint response, const QVariantMap &)
    {
        _forget_request();
        if (response != RESPONSE_SUCCESS)
            _fail("Shortcut " + key_combination_label(_combination)
                  + " was not allowed by the desktop: start Murmex with the mouse.");
    }

    void _activated(const QDBusObjectPath &session, const QString &id, qulonglong, const QVariantMap &)
    {
        _report(session, id, true);
    }

    void _deactivated(const QDBusObjectPath &session, const QString &id, qulonglong, const QVariantMap &)
    {
        _report(session, id, false);
    }

private:
    // For the bus name :1.42 and the token murmex_7 the path ends in /request/1_42/murmex_7.
    QString _request_path_for(const QString &token) const
    {
        // The portal names a request after the caller's unique bus name, without its colon, dots as underscores.
        QString sender = _connection.baseService().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        return PORTAL_PATH + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    }

    void _forget_request()
    {
        _connection.disconnect(PORTAL_SERVICE, _request_path, QStringLiteral("org.freedesktop.portal.Request"),
                               QStringLiteral("Response"), this, nullptr);
    }

    // The call only opens a request; its outcome comes as the request's Response.
    void _send(const QDBusMessage &call)
    {
        // Blocks run()'s thread for up to CALL_TIMEOUT_MS. A Response arriving meanwhile is
        // handled by its slot only when the event loop gets control.
        const QDBusMessage reply = _connection.call(call, QDBus::Block, CALL_TIMEOUT_MS);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            _forget_request();
            _fail("Shortcut " + key_combination_label(_combination)
                  + " could not be set up by the desktop: start Murmex with the mouse.");
        }
    }

    // Closes the session before telling the user, so no binding is left behind when the notice
    // runs. The notice is called on run()'s thread.
    void _fail(const std::string &text)
    {
        close();
        if (_notice)
            _notice(text);
        _loop.quit();
    }

    // The signals are those of the whole portal object, hence the check of session and id. Two
    // Activated followed by one Deactivated give the callback true, then false; a release without
    // a press is dropped because _down starts false.
    void _report(const QDBusObjectPath &session, const QString &id, bool pressed)
    {
        // A held combination may be reported more than once.
        if (session.path() != _session_handle || id != SHORTCUT_ID || pressed == _down)
            return;
        _down = pressed;
        if (_callback)
            _callback(pressed);
    }

    QDBusConnection _connection;
    KeyCombination _combination;
    // These references point into the PortalGlobalShortcut and run()'s stack, so the session must
    // not outlive run().
    const ShortcutCallback &_callback;
    const ShortcutNotice &_notice;
    QEventLoop &_loop;
    QString _request_path;
    QString _session_handle;
    bool _down = false;
};

// A private bus connection of its own, so the session ends with it even if Close is never heard.
class PortalGlobalShortcut : public GlobalShortcut
{
public:
    PortalGlobalShortcut(QString connection_name, const KeyCombination &combination, ShortcutCallback callback)
        : _connection_name(std::move(connection_name))
        , _combination(combination)
        , _callback(std::move(callback))
    {
    }

    // Only after run() has returned: its session still uses this connection until then.
    ~PortalGlobalShortcut() override { QDBusConnection::disconnectFromBus(_connection_name); }

    // Belongs before run(), which reads the notice on its own thread without the lock.
    void set_notice_callback(ShortcutNotice notice) override { _notice = std::move(notice); }

    void run() override
    {
        QEventLoop loop;
        // Declared after the loop it refers to, so it is destroyed first. The connection is looked
        // up by name, not opened anew.
        PortalSession session(QDBusConnection(_connection_name), _combination, _callback, _notice, loop);
        {
            std::lock_guard lock(_mutex);
            // stop() may have come before run(); the desktop is then never asked for anything.
            if (_stopped)
                return;
            _loop = &loop;
        }
        session.start();
        loop.exec();
        {
            std::lock_guard lock(_mutex);
            // From here on stop() leaves the loop alone, which disappears with this stack frame.
            _loop = nullptr;
        }
        // Outside the lock, because Close can block for up to PROBE_TIMEOUT_MS and stop() must not
        // wait for that.
        session.close();
        // A refusal ends the loop early; run() still returns only after stop().
        std::unique_lock lock(_mutex);
        // The flag is tested before waiting, so a stop() that came earlier is not missed.
        _stopped_changed.wait(lock, [this] { return _stopped; });
    }

    // Returns without waiting for run() to finish; further calls do nothing.
    void stop() override
    {
        std::lock_guard lock(_mutex);
        if (_stopped)
            return;
        _stopped = true;
        // Queued, so quit() runs in the loop's own thread. If the loop is published but not yet
        // executing, the event waits for exec(), where a direct quit() would be lost. Holding the
        // lock keeps the pointer valid meanwhile.
        if (_loop)
            QMetaObject::invokeMethod(_loop, &QEventLoop::quit, Qt::QueuedConnection);
        _stopped_changed.notify_all();
    }

private:
    QString _connection_name;
    KeyCombination _combination;
    ShortcutCallback _callback;
    ShortcutNotice _notice;
    std::mutex _mutex;
    std::condition_variable _stopped_changed;
    // Null whenever there is no loop to end; read and written under _mutex, like _stopped.
    QEventLoop *_loop = nullptr;
    bool _stopped = false;
};

} // namespace

// Modifiers come in a fixed order whatever the user typed: Super and Ctrl with F9 give
// CTRL+LOGO+F9.
std::string portal_trigger(const KeyCombination &combination)
{
    std::string trigger;
    if (combination.ctrl)
        trigger += "CTRL+";
    if (combination.alt)
        trigger += "ALT+";
    if (combination.shift)
        trigger += "SHIFT+";
    if (combination.super)
        trigger += "LOGO+";
    // Keys go by their keysym names, as xkbcommon spells them.
    const KeySym keysym = keysym_for_name(combination.key);
    // A key without a keysym, or a keysym without a name, falls back to the combination's own
    // text.
    const char *name = keysym == NoSymbol ? nullptr : XKeysymToString(keysym);
    return trigger + (name ? std::string(name) : combination.key);
}

std::unique_ptr<GlobalShortcut> portal_global_shortcut(const KeyCombination &combination, ShortcutCallback callback)
{
    // Without either, libdbus would launch a bus of its own on the X display, which no portal listens on and
    // which would outlive Murmex.
    const QString bus_socket = QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath(QStringLiteral("bus"));
    // An address in the environment is enough by itself. XDG_RUNTIME_DIR is tested for emptiness
    // separately, since bus_socket would then be relative to the current directory.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
        && (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") || !QFileInfo::exists(bus_socket)))
        return nullptr;
    // Both the entry and its list must be registered before BindShortcuts' arguments can be
    // marshalled.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    const QString name = QStringLiteral("murmex-shortcut-%1").arg(connection_counter.fetch_add(1));
    // The temporary object is only a handle: Qt keeps the connection under its name, so a failed
    // probe has to drop it explicitly, and after a success run() finds it again by that name.
    if (!portal_offers_shortcuts(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name))) {
        QDBusConnection::disconnectFromBus(name);
        return nullptr;
    }
    return std::make_unique<PortalGlobalShortcut>(name, combination, std::move(callback));
}

} // namespace murmex::platform

#include "portal_global_shortcut.moc"
