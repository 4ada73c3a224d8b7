#include "platform/wayland/portal_keyboard.h"

#include "platform/clipboard.h"
#include "platform/wayland/layout_keysyms.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <optional>
#include <thread>

namespace murmex::platform
{

namespace
{

const QString PORTAL_SERVICE = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PORTAL_PATH = QStringLiteral("/org/freedesktop/portal/desktop");
const QString REMOTE_DESKTOP = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString REQUEST = QStringLiteral("org.freedesktop.portal.Request");
const QString SESSION = QStringLiteral("org.freedesktop.portal.Session");
constexpr std::uint32_t KEYBOARD_DEVICE = 1;
// Kept until the user revokes it, rather than for this run only.
constexpr std::uint32_t PERSIST_UNTIL_REVOKED = 2;
constexpr int QUICK_REQUEST_MS = 15000;
// The consent dialog waits for the user.
constexpr int CONSENT_REQUEST_MS = 180000;
constexpr std::uint32_t KEYSYM_RETURN = 0xff0d;
constexpr std::uint32_t KEYSYM_TAB = 0xff09;
constexpr std::uint32_t KEYSYM_CONTROL = 0xffe3;
constexpr std::uint32_t KEYSYM_V = 0x76;
// How long a paste may take to fetch the text, and the quiet after the last read that ends it.
constexpr auto PASTE_FETCH_WAIT = std::chrono::seconds(3);
constexpr auto PASTE_SETTLE = std::chrono::milliseconds(150);

std::uint32_t keysym_of(char32_t c)
{
    if (c == U'\n' || c == U'\r')
        return KEYSYM_RETURN;
    if (c == U'\t')
        return KEYSYM_TAB;
    if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff))
        return c;
    if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || (c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff)
        return 0;
    return 0x1000000 + c;
}

// Counts the target's reads of pasted text, from the GUI thread, for the typing thread that waits on them.
struct PasteReads {
    std::mutex mutex;
    std::condition_variable read;
    int count = 0;

    void add()
    {
        {
            std::lock_guard lock(mutex);
            ++count;
        }
        read.notify_all();
    }
};

void pause_for(double interval)
{
    if (interval > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(interval));
}

// Waits in the calling thread for one Request's Response signal.
class ResponseWaiter : public QObject
{
    Q_OBJECT
public:
    std::optional<std::pair<unsigned, QVariantMap>> result;

    bool wait(int timeout_ms)
    {
        QTimer::singleShot(timeout_ms, &_loop, &QEventLoop::quit);
        if (!result)
            _loop.exec();
        return result.has_value();
    }

public slots:
    void response(uint code, const QVariantMap &results)
    {
        result = std::make_pair(static_cast<unsigned>(code), results);
        _loop.quit();
    }

private:
    QEventLoop _loop;
};

} // namespace

PortalKeyboard &PortalKeyboard::instance()
{
    static PortalKeyboard keyboard;
    return keyboard;
}

struct PortalKeyboard::Channel {
    std::optional<QDBusConnection> connection;
    QString session;
    unsigned serial = 0;
    // Set when the user or the portal refused the session.
    bool refused = false;

    QDBusConnection bus()
    {
        if (!connection)
            connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("murmex-portal"));
        return *connection;
    }
    std::optional<std::pair<unsigned, QVariantMap>> request(const QString &method, const QList<QVariant> &arguments,
                                                            const QString &token, int timeout_ms);
    bool start_session();
    bool notify(std::uint32_t keysym, bool pressed);
};

PortalKeyboard::PortalKeyboard()
    : _channel(std::make_unique<Channel>())
{
}

PortalKeyboard::~PortalKeyboard() = default;

bool PortalKeyboard::offered()
{
    if (!QCoreApplication::instance())
        return false;
    // Without a session bus to find, the D-Bus library would start one of its own through the X display.
    const QString runtime_bus = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/bus");
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
        && (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") || !QFileInfo::exists(runtime_bus)))
        return false;
    const QString name = QStringLiteral("murmex-portal-probe");
    bool found = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        if (bus.isConnected()) {
            QDBusMessage get = QDBusMessage::createMethodCall(
                PORTAL_SERVICE, PORTAL_PATH, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
            get << REMOTE_DESKTOP << QStringLiteral("AvailableDeviceTypes");
            const QDBusMessage reply = bus.call(get, QDBus::Block, 5000);
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                const QVariant value = reply.arguments().first().value<QDBusVariant>().variant();
                found = (value.toUInt() & KEYBOARD_DEVICE) != 0;
            }
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return found;
}

std::string PortalKeyboard::restore_token_path()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("murmex/remote-desktop-token"))
        .toStdString();
}

std::string PortalKeyboard::refusal_path()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("murmex/remote-desktop-refused"))
        .toStdString();
}

bool PortalKeyboard::refused_by_user()
{
    return QFile::exists(QString::fromStdString(refusal_path()));
}

std::string PortalKeyboard::stored_restore_token()
{
    QFile file(QString::fromStdString(restore_token_path()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed().toStdString();
}

namespace
{

void store_restore_token(const QString &token)
{
    const QString path = QString::fromStdString(PortalKeyboard::restore_token_path());
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(token.toUtf8());
        file.commit();
    }
}

} // namespace

PortalKeyboard::State PortalKeyboard::state() const
{
    return _state;
}

void PortalKeyboard::forget_permission()
{
    QFile::remove(QString::fromStdString(restore_token_path()));
    QFile::remove(QString::fromStdString(refusal_path()));
}

void PortalKeyboard::ask_again()
{
    // Called from the GUI thread, which a paste in progress waits on: the session is closed by the typing side.
    forget_permission();
    _ask_again = true;
    _state = State::Idle;
}

std::optional<std::pair<unsigned, QVariantMap>> PortalKeyboard::Channel::request(const QString &method,
                                                                                 const QList<QVariant> &arguments,
                                                                                 const QString &token, int timeout_ms)
{
    QDBusConnection bus = this->bus();
    // The Request object's path follows from our bus name and the token, so the answer can be listened for before
    // the call is made and cannot slip past.
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    ResponseWaiter waiter;
    if (!bus.connect(PORTAL_SERVICE, path, REQUEST, QStringLiteral("Response"), &waiter,
                     SLOT(response(uint, QVariantMap))))
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(PORTAL_SERVICE, PORTAL_PATH, REMOTE_DESKTOP, method);
    call.setArguments(arguments);
    const QDBusMessage reply = bus.call(call, QDBus::Block, QUICK_REQUEST_MS);
    std::optional<std::pair<unsigned, QVariantMap>> result;
    if (reply.type() == QDBusMessage::ReplyMessage && waiter.wait(timeout_ms))
        result = waiter.result;
    bus.disconnect(PORTAL_SERVICE, path, REQUEST, QStringLiteral("Response"), &waiter,
                   SLOT(response(uint, QVariantMap)));
    return result;
}

bool PortalKeyboard::Channel::start_session()
{
    QDir().mkpath(QFileInfo(QString::fromStdString(restore_token_path())).absolutePath());
    const auto token = [this](const char *what) { return QStringLiteral("murmex_%1_%2").arg(what).arg(++serial); };
    const QString create_token = token("create");
    QVariantMap create_options { { QStringLiteral("handle_token"), create_token },
                                 { QStringLiteral("session_handle_token"), token("session") } };
    const auto created = request(QStringLiteral("CreateSession"), { create_options }, create_token, QUICK_REQUEST_MS);
    if (!created || created->first != 0)
        return false;
    const QString session = created->second.value(QStringLiteral("session_handle")).toString();
    if (session.isEmpty())
        return false;

    const QString select_token = token("select");
    QVariantMap select_options { { QStringLiteral("handle_token"), select_token },
                                 { QStringLiteral("types"), KEYBOARD_DEVICE },
                                 { QStringLiteral("persist_mode"), PERSIST_UNTIL_REVOKED } };
    if (const QString restore = QString::fromStdString(stored_restore_token()); !restore.isEmpty())
        select_options.insert(QStringLiteral("restore_token"), restore);
    const auto selected
        = request(QStringLiteral("SelectDevices"), { QVariant::fromValue(QDBusObjectPath(session)), select_options },
                  select_token, QUICK_REQUEST_MS);
    if (!selected || selected->first != 0)
        return false;

    const QString start_token = token("start");
    QVariantMap start_options { { QStringLiteral("handle_token"), start_token } };
    const auto started
        = request(QStringLiteral("Start"), { QVariant::fromValue(QDBusObjectPath(session)), QString(), start_options },
                  start_token, CONSENT_REQUEST_MS);
    if (!started)
        return false;
    if (started->first != 0) {
        // 1: the user said no; 2: the portal ended it otherwise, which the next text tries again.
        refused = started->first == 1;
        return false;
    }
    if ((started->second.value(QStringLiteral("devices")).toUInt() & KEYBOARD_DEVICE) == 0) {
        refused = true;
        return false;
    }
    if (const QString restore = started->second.value(QStringLiteral("restore_token")).toString(); !restore.isEmpty())
        store_restore_token(restore);
    this->session = session;
    return true;
}

bool PortalKeyboard::Channel::notify(std::uint32_t keysym, bool pressed)
{
    QDBusMessage call = QDBusMessage::createMethodCall(PORTAL_SERVICE, PORTAL_PATH, REMOTE_DESKTOP,
                                                       QStringLiteral("NotifyKeyboardKeysym"));
    call << QVariant::fromValue(QDBusObjectPath(session)) << QVariantMap() << static_cast<int>(keysym)
         << static_cast<uint>(pressed ? 1 : 0);
    return bus().call(call, QDBus::Block, QUICK_REQUEST_MS).type() == QDBusMessage::ReplyMessage;
}

bool PortalKeyboard::_ensure_session()
{
    if (_ask_again.exchange(false)) {
        if (!_channel->session.isEmpty())
            _channel->bus().call(
                QDBusMessage::createMethodCall(PORTAL_SERVICE, _channel->session, SESSION, QStringLiteral("Close")),
                QDBus::Block, QUICK_REQUEST_MS);
        _channel->session.clear();
    }
    // A refusal holds, in this run and later ones, until the user asks for permission again (from the settings
    // window, another process: hence a file).
    if (refused_by_user()) {
        _state = State::Refused;
        return false;
    }
    if (!_channel->session.isEmpty())
        return true;
    _channel->refused = false;
    if (_channel->start_session()) {
        _state = State::Ready;
        return true;
    }
    if (_channel->refused) {
        QSaveFile marker(QString::fromStdString(refusal_path()));
        if (marker.open(QIODevice::WriteOnly))
            marker.commit();
    }
    _state = _channel->refused ? State::Refused : State::Unavailable;
    return false;
}

bool PortalKeyboard::_send(const std::vector<std::pair<std::uint32_t, bool>> &events, double interval)
{
    // A session that ended (the portal restarted, the user revoked it) is replaced once, then the keys go again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!_ensure_session())
            return false;
        bool failed = false;
        for (size_t i = 0; i < events.size() && !failed; ++i) {
            if (!_channel->notify(events[i].first, events[i].second)) {
                // Only the very first key may find the session gone; later ones would type a text twice.
                if (i > 0)
                    return false;
                failed = true;
                _channel->session.clear();
                _state = State::Idle;
            } else if (!events[i].second) {
                pause_for(interval);
            }
        }
        if (!failed)
            return true;
    }
    return false;
}

bool PortalKeyboard::_paste(const std::u32string &run)
{
    const std::optional<ClipboardContent> before = clipboard_content();
    if (!before)
        return false;
    auto reads = std::make_shared<PasteReads>();
    bool pasted = set_clipboard_text(QString::fromStdU32String(run).toStdString(), [reads] { reads->add(); })
        && _send({ { KEYSYM_CONTROL, true }, { KEYSYM_V, true }, { KEYSYM_V, false }, { KEYSYM_CONTROL, false } }, 0);
    if (pasted) {
        // Done once the target has read the text and then stayed quiet a moment: the next key must not overtake it,
        // nor the user's own clipboard come back before the target has its copy.
        std::unique_lock lock(reads->mutex);
        pasted = reads->read.wait_for(lock, PASTE_FETCH_WAIT, [&] { return reads->count > 0; });
        for (int seen = -1; pasted && seen != reads->count;) {
            seen = reads->count;
            reads->read.wait_for(lock, PASTE_SETTLE, [&] { return reads->count != seen; });
        }
    }
    const bool restored = set_clipboard_content(*before);
    return pasted && restored;
}

bool PortalKeyboard::type(const std::u32string &text, double interval)
{
    std::lock_guard lock(_mutex);
    // The session first: a compositor with no keyboard of its own (headless) offers a keymap only once the
    // session's virtual keyboard exists. The keymap is read afresh for every text, the user may have changed it.
    if (!_ensure_session())
        return false;
    const std::optional<std::map<char32_t, std::uint32_t>> layout = wayland_layout_keysyms();
    const auto layout_keysym = [&](char32_t c) -> std::uint32_t {
        if (c == U'\n' || c == U'\r' || c == U'\t')
            return keysym_of(c);
        // Unread, the layout is taken to hold printable ASCII only: anything else is pasted rather than lost.
        if (!layout)
            return c >= 0x20 && c < 0x7f ? keysym_of(c) : 0;
        const auto it = layout->find(c);
        return it == layout->end() ? 0 : it->second;
    };
    for (size_t i = 0; i < text.size();) {
        std::vector<std::pair<std::uint32_t, bool>> events;
        for (; i < text.size(); ++i) {
            const char32_t c = text[i];
            if (!keysym_of(c) || (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n'))
                continue;
            const std::uint32_t keysym = layout_keysym(c);
            if (!keysym)
                break;
            events.emplace_back(keysym, true);
            events.emplace_back(keysym, false);
        }
        if (!events.empty() && !_send(events, interval))
            return false;
        // What the layout lacks goes through the clipboard, a run at a time.
        std::u32string run;
        for (; i < text.size() && keysym_of(text[i]) && !layout_keysym(text[i]); ++i)
            run += text[i];
        if (!run.empty()) {
            if (!_paste(run))
                return false;
            pause_for(interval);
        }
    }
    return true;
}

bool PortalKeyboard::chord(const std::vector<std::uint32_t> &keysyms)
{
    if (keysyms.empty())
        return false;
    std::vector<std::pair<std::uint32_t, bool>> events;
    for (const std::uint32_t keysym : keysyms)
        events.emplace_back(keysym, true);
    for (auto it = keysyms.rbegin(); it != keysyms.rend(); ++it)
        events.emplace_back(*it, false);
    std::lock_guard lock(_mutex);
    return _send(events, 0);
}

} // namespace murmex::platform

#include "portal_keyboard.moc"
