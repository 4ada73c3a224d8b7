// Dictation in a GNOME session: a headless mutter with XWayland, the real portal front end on a private bus (only
// the consent dialog's backend stood in for, approving), a native Wayland target window and the real murmex, which
// runs on XWayland and types through the remote desktop portal.
#include "e2e/desk_steps.h"
#include "platform/wayland/portal_keyboard.h"
#include "wayland/mutter_session.h"
#include "wayland/portal_bus.h"

#include <QElapsedTimer>
#include <QTest>
#include <memory>

using namespace murmex::e2e;
using murmex::fakes::FakeSpeechService;
using murmex::platform::PortalKeyboard;
using murmex::wayland_test::MutterSession;
using murmex::wayland_test::PortalBus;

namespace
{

const QString TARGET = QStringLiteral("gnome target");
const QString DESKTOP = QStringLiteral("murmex-test");
const QString WIDE_TEXT = QStringLiteral("Grüße é ß € 漢字 🙂");

} // namespace

class TestWaylandGnomeDictation : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    std::unique_ptr<PortalBus> _bus;
    std::unique_ptr<MutterSession> _mutter;

private slots:
    void initTestCase()
    {
        QVERIFY2(DesktopRig::missing_parts().isEmpty(),
                 qPrintable("the test desktop lacks: " + DesktopRig::missing_parts()));
        QVERIFY2(PortalBus::missing_tools().isEmpty(), qPrintable(PortalBus::missing_tools()));
        QVERIFY2(MutterSession::missing_tools().isEmpty(), qPrintable(MutterSession::missing_tools()));
        _bus = std::make_unique<PortalBus>();
        QVERIFY2(_bus->error().isEmpty(), qPrintable(_bus->error()));
        _mutter = std::make_unique<MutterSession>(*_bus);
        QVERIFY2(_mutter->error().isEmpty(), qPrintable(_mutter->error()));
        _bus->start(QStringLiteral(MURMEX_REMOTE_DESKTOP_BACKEND),
                    { _dir.filePath(QStringLiteral("answer")), _dir.filePath(QStringLiteral("backend.log")) },
                    _bus->environment());
        QVERIFY(_bus->wait_for_name(QStringLiteral("org.murmex.TestPortal"), START_TIMEOUT_MS));
        QVERIFY(_bus->start_portal_with_backend(QStringLiteral("org.murmex.TestPortal"),
                                                QStringLiteral("org.freedesktop.impl.portal.RemoteDesktop"), DESKTOP));

        // Everything started from here on lives in the GNOME session.
        qputenv("DBUS_SESSION_BUS_ADDRESS", _bus->address().toLocal8Bit());
        qputenv("WAYLAND_DISPLAY", _mutter->wayland_display().toLocal8Bit());
        qputenv("DISPLAY", _mutter->x_display().toLocal8Bit());
        qputenv("XAUTHORITY", _mutter->x_authority().toLocal8Bit());
        qputenv("XDG_SESSION_TYPE", "wayland");
        qputenv("XDG_CONFIG_HOME", _dir.filePath(QStringLiteral("config")).toLocal8Bit());
    }

    void cleanupTestCase()
    {
        _mutter.reset();
        _bus.reset();
    }

    // Given a native window with the focus in a GNOME session, when the user clicks Start on the widget, speaks
    // and clicks Stop, then the text arrives exactly: the layout's characters as keys, the others pasted.
    void batch_dictation_reaches_a_native_window()
    {
        DesktopRig rig;
        rig.speech.with([](FakeSpeechService &service) {
            service.transcription_text = WIDE_TEXT + QStringLiteral(" new line and done");
            return 0;
        });
        rig.write_config({ { "mode", "Batch" } });
        rig.target_platform = QStringLiteral("wayland");
        rig.start_target(TARGET);
        // mutter offers no way to ask which window has the focus: the test's own keys tell when the target has it.
        PortalKeyboard &keyboard = PortalKeyboard::instance();
        QElapsedTimer clock;
        clock.start();
        while (rig.target_text().isEmpty() && clock.elapsed() < START_TIMEOUT_MS) {
            QVERIFY(keyboard.type(U"x", 0));
            QTest::qWait(500);
        }
        QVERIFY(keyboard.chord({ 0xffe3, 0x61 }));
        QVERIFY(keyboard.chord({ 0xff08 }));
        QTRY_COMPARE_WITH_TIMEOUT(rig.target_text(), QString(), START_TIMEOUT_MS);

        QProcess *murmex = rig.start_murmex();
        const std::optional<WindowBox> widget = rig.wait_for_window("Murmex", START_TIMEOUT_MS);
        QVERIFY(widget);
        const QString wav = rig.speech_wav(QStringLiteral("Greetings, and done."));
        QVERIFY(rig.click(DesktopRig::action_button(widget->rect)));
        QTRY_VERIFY_WITH_TIMEOUT(count_of(rig, "recording_started") > 0, FLOW_TIMEOUT_MS);
        CHECKED(play(rig, wav));
        QVERIFY(rig.click(DesktopRig::action_button(widget->rect)));

        QTRY_COMPARE_WITH_TIMEOUT(rig.target_text(), WIDE_TEXT + QStringLiteral("\nand done"), FLOW_TIMEOUT_MS);
        QCOMPARE(count_of(rig, "typing_failed"), 0);
        QCOMPARE(murmex->state(), QProcess::Running);
    }

    // Given the user refuses the desktop's question, when the user dictates, then nothing is typed, the text is on
    // the clipboard to paste, and the settings say that permission was refused.
    void refused_permission_leaves_the_text_on_the_clipboard()
    {
        QFile answer(_dir.filePath(QStringLiteral("answer")));
        QVERIFY(answer.open(QIODevice::WriteOnly));
        answer.write("refuse");
        answer.close();
        DesktopRig rig;
        rig.speech.with([](FakeSpeechService &service) {
            service.transcription_text = QStringLiteral("Kept for later.");
            return 0;
        });
        rig.write_config({ { "mode", "Batch" } });
        rig.target_platform = QStringLiteral("wayland");
        rig.start_target(TARGET);
        rig.start_murmex();
        const std::optional<WindowBox> widget = rig.wait_for_window("Murmex", START_TIMEOUT_MS);
        QVERIFY(widget);
        const QString wav = rig.speech_wav(QStringLiteral("Kept for later."));
        QVERIFY(rig.click(DesktopRig::action_button(widget->rect)));
        QTRY_VERIFY_WITH_TIMEOUT(count_of(rig, "recording_started") > 0, FLOW_TIMEOUT_MS);
        CHECKED(play(rig, wav));
        QVERIFY(rig.click(DesktopRig::action_button(widget->rect)));

        QTRY_VERIFY_WITH_TIMEOUT(count_of(rig, "typing_failed") > 0, FLOW_TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(clipboard(), QStringLiteral("Kept for later."), FLOW_TIMEOUT_MS);
        QCOMPARE(rig.target_text(), QString());
        QVERIFY(PortalKeyboard::refused_by_user());
        PortalKeyboard::forget_permission();
    }
};

QTEST_MAIN(TestWaylandGnomeDictation)
#include "test_wayland_gnome_dictation.moc"
