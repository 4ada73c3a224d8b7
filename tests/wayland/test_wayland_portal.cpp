// Typing in a GNOME Wayland session: a headless mutter, the real xdg-desktop-portal front end on a private bus, and
// a native Wayland target window. Only the consent dialog's backend is stood in for; it approves (or refuses) and
// hands the session to mutter's own remote desktop service.
#include "platform/display_session.h"
#include "platform/typing_backend.h"
#include "platform/wayland/layout_keysyms.h"
#include "platform/wayland/portal_keyboard.h"
#include "wayland/mutter_session.h"
#include "wayland/portal_bus.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using murmex::platform::PortalKeyboard;
using murmex::platform::TypingMethod;
using murmex::wayland_test::MutterSession;
using murmex::wayland_test::PortalBus;

namespace
{

constexpr int START_TIMEOUT_MS = 20000;
constexpr int TEXT_TIMEOUT_MS = 10000;
const QString DESKTOP = QStringLiteral("murmex-test");

QString read_file(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestWaylandPortal : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    std::unique_ptr<PortalBus> _bus;
    std::unique_ptr<MutterSession> _mutter;
    QProcess _target;

    QString _answer_path() const { return _dir.filePath(QStringLiteral("answer")); }
    QString _log_path() const { return _dir.filePath(QStringLiteral("backend.log")); }
    QString _text_path() const { return _dir.filePath(QStringLiteral("target.txt")); }
    QString _target_text() const { return read_file(_text_path()); }

    // A program on XWayland, as the widget is in a GNOME session.
    QProcessEnvironment _typist_environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), _mutter->x_display());
        environment.insert(QStringLiteral("XAUTHORITY"), _mutter->x_authority());
        return environment;
    }

    void _answer(const char *answer)
    {
        QFile file(_answer_path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(answer);
    }

    // Empties the target through its own keys: select all, delete.
    void _clear_target()
    {
        QVERIFY(murmex::platform::session_typing_backend().chord({ "ctrl", "a" }));
        QVERIFY(murmex::platform::session_typing_backend().chord({ "backspace" }));
        QTRY_COMPARE_WITH_TIMEOUT(_target_text(), QString(), TEXT_TIMEOUT_MS);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(PortalBus::missing_tools().isEmpty(), qPrintable(PortalBus::missing_tools()));
        QVERIFY2(MutterSession::missing_tools().isEmpty(), qPrintable(MutterSession::missing_tools()));
        _bus = std::make_unique<PortalBus>();
        QVERIFY2(_bus->error().isEmpty(), qPrintable(_bus->error()));
        _mutter = std::make_unique<MutterSession>(*_bus);
        QVERIFY2(_mutter->error().isEmpty(), qPrintable(_mutter->error()));

        _answer("approve");
        _bus->start(QStringLiteral(MURMEX_REMOTE_DESKTOP_BACKEND), { _answer_path(), _log_path() },
                    _bus->environment());
        QVERIFY(_bus->wait_for_name(QStringLiteral("org.murmex.TestPortal"), START_TIMEOUT_MS));
        QVERIFY(_bus->start_portal_with_backend(QStringLiteral("org.murmex.TestPortal"),
                                                QStringLiteral("org.freedesktop.impl.portal.RemoteDesktop"), DESKTOP));

        // This process is the dictation program of a GNOME session without XWayland.
        qputenv("DBUS_SESSION_BUS_ADDRESS", _bus->address().toLocal8Bit());
        qputenv("WAYLAND_DISPLAY", _mutter->wayland_display().toLocal8Bit());
        qunsetenv("DISPLAY");
        qputenv("XDG_CONFIG_HOME", _dir.filePath(QStringLiteral("config")).toLocal8Bit());

        const QString runtime = _dir.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        _target.setProcessEnvironment(environment);
        _target.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _target.start(QString::fromLocal8Bit(qgetenv("MURMEX_TARGET_WINDOW")), { _text_path(), "portal target" });
        QVERIFY(_target.waitForStarted(5000));
    }

    void cleanupTestCase()
    {
        _target.terminate();
        _target.waitForFinished(5000);
        _mutter.reset();
        _bus.reset();
    }

    // Given a GNOME session (no virtual keyboard, the portal on the bus), the typing method is the portal's.
    void portal_is_the_typing_method()
    {
        const auto session = murmex::platform::_detect_desktop_session();
        QVERIFY(session.wayland);
        QCOMPARE(session.typing, TypingMethod::RemoteDesktopPortal);
        QCOMPARE(murmex::platform::typing_method_text(session.typing), std::string("Remote desktop portal"));
    }

    // Given an approving portal and a native window with the focus, when ASCII text is typed through the portal,
    // then the window holds exactly that text.
    void portal_types_ascii_exactly()
    {
        PortalKeyboard &keyboard = PortalKeyboard::instance();
        // The window takes the focus once mapped; until then keys go nowhere.
        QElapsedTimer clock;
        clock.start();
        while (_target_text().isEmpty() && clock.elapsed() < START_TIMEOUT_MS) {
            QVERIFY(keyboard.type(U"x", 0));
            QTest::qWait(500);
        }
        QCOMPARE(keyboard.state(), PortalKeyboard::State::Ready);
        _clear_target();
        // The compositor's layout (US) decides which characters are keys and which are pasted.
        const auto layout = murmex::platform::wayland_layout_keysyms();
        QVERIFY(layout);
        QCOMPARE(layout->count(U'~'), 1u);
        QCOMPARE(layout->count(U'é'), 0u);

        const std::u32string text = U"Hello, World! 0123456789 ~`!@#$%^&*()_+-=[]{}\\|;:'\",.<>/?\nsecond line\tend";
        QVERIFY(murmex::platform::session_typing_backend().type(text, 0));
        QTRY_COMPARE_WITH_TIMEOUT(_target_text(), QString::fromStdU32String(text), TEXT_TIMEOUT_MS);
        // xdg-desktop-portal 1.16 (Debian 12) keeps remote desktop sessions for one run only and drops the persist
        // mode on its way to the backend; later front ends pass it on and hand back a restore token.
        QVERIFY(read_file(_log_path()).contains(QStringLiteral("select types=1 ")));
        _clear_target();
    }

    // Given a keyboard session that ends (the portal restarted), when the next text is typed, then a new session is
    // made and the text arrives whole, once.
    void an_ended_session_is_made_anew()
    {
        PortalKeyboard &keyboard = PortalKeyboard::instance();
        QVERIFY(keyboard.type(U"one ", 0));
        QTRY_COMPARE_WITH_TIMEOUT(_target_text(), QStringLiteral("one "), TEXT_TIMEOUT_MS);
        const qsizetype sessions = read_file(_log_path()).count(QStringLiteral("start approved"));
        QVERIFY(_bus->restart_portal());
        QVERIFY(keyboard.type(U"two", 0));
        QTRY_COMPARE_WITH_TIMEOUT(_target_text(), QStringLiteral("one two"), TEXT_TIMEOUT_MS);
        QCOMPARE(read_file(_log_path()).count(QStringLiteral("start approved")), sessions + 1);
        _clear_target();
    }

    // Given a US layout, when a program on XWayland (as the widget is) types a text with characters the layout
    // lacks, then the window holds exactly the text, those characters having come through the clipboard, and the
    // user's own clipboard content is back afterwards.
    void characters_the_layout_lacks_are_pasted()
    {
        const QString text = QStringLiteral("Grüße, é ß € 漢字 🙂 and more\nnext line 🙂");
        QProcess typist;
        typist.setProcessEnvironment(_typist_environment());
        typist.setProcessChannelMode(QProcess::ForwardedChannels);
        typist.start(QStringLiteral(MURMEX_PORTAL_TYPIST), { QStringLiteral("the user's own words"), text });
        QVERIFY(typist.waitForFinished(60000));
        QCOMPARE(typist.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(_target_text(), text, TEXT_TIMEOUT_MS);
        _clear_target();
    }

    // Given the user refuses the consent dialog, typing fails and nothing is asked again, in this run or a later
    // one, and the settings say so, until permission is asked for again there; then an approval types again.
    void refusal_holds_until_asked_again()
    {
        PortalKeyboard &keyboard = PortalKeyboard::instance();
        keyboard.ask_again();
        _answer("refuse");
        QVERIFY(!keyboard.type(U"refused", 0));
        QCOMPARE(keyboard.state(), PortalKeyboard::State::Refused);
        QVERIFY(!keyboard.type(U"again", 0));
        QProcess later_run;
        later_run.setProcessEnvironment(_typist_environment());
        later_run.start(QStringLiteral(MURMEX_PORTAL_TYPIST), { QStringLiteral("own"), QStringLiteral("later") });
        QVERIFY(later_run.waitForFinished(60000));
        QCOMPARE(later_run.exitCode(), 1);
        QCOMPARE(read_file(_log_path()).count(QStringLiteral("start refused")), 1);
        QCOMPARE(_target_text(), QString());
        QVERIFY(QString::fromStdString(murmex::platform::typing_permission_text()).contains(QStringLiteral("Ctrl+V")));

        _answer("approve");
        murmex::platform::ask_typing_permission_again();
        QVERIFY(
            !QString::fromStdString(murmex::platform::typing_permission_text()).contains(QStringLiteral("refused")));
        QVERIFY(keyboard.type(U"back", 0));
        QTRY_COMPARE_WITH_TIMEOUT(_target_text(), QStringLiteral("back"), TEXT_TIMEOUT_MS);
        _clear_target();
    }
};

QTEST_GUILESS_MAIN(TestWaylandPortal)
#include "test_wayland_portal.moc"
