// Dictation from the keyboard in a Wayland session: a headless sway, the real murmex on XWayland, and the desktop
// portal (the real xdg-desktop-portal with a stand-in for the desktop's approval) binding the shortcut.
#include "e2e/desk_steps.h"
#include "wayland/portal_shortcut_desk.h"
#include "wayland/sway_session.h"

#include <QDir>
#include <QTest>
#include <memory>

using namespace murmex::e2e;
using murmex::fakes::FakeSpeechService;
using murmex::wayland_test::PortalShortcutDesk;
using murmex::wayland_test::SwaySession;

namespace
{

const QString TARGET = QStringLiteral("wayland target");

} // namespace

class TestWaylandShortcut : public QObject
{
    Q_OBJECT

    std::unique_ptr<SwaySession> _sway;
    std::unique_ptr<PortalShortcutDesk> _portal;

    // Starts a native Wayland target window with the focus, then murmex; waits until the widget shows.
    void open_wayland_desk(DesktopRig &rig, const Json &config, Desk &desk)
    {
        rig.write_config(config);
        rig.target_platform = QStringLiteral("wayland");
        rig.extra_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), _portal->address);
        desk.target_process = rig.start_target(TARGET);
        QTRY_COMPARE_WITH_TIMEOUT(_sway->focused_window(), TARGET, START_TIMEOUT_MS);
        desk.murmex = rig.start_murmex();
        const std::optional<WindowBox> widget = rig.wait_for_window("Murmex", START_TIMEOUT_MS);
        QVERIFY(widget);
        desk.widget = *widget;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(DesktopRig::missing_parts().isEmpty(),
                 qPrintable("the test desktop lacks: " + DesktopRig::missing_parts()));
        _sway = std::make_unique<SwaySession>();
        QVERIFY2(_sway->error().isEmpty(), qPrintable(_sway->error()));
        _sway->enter();
        _portal = std::make_unique<PortalShortcutDesk>();
        QVERIFY(!QTest::currentTestFailed());
    }

    void cleanup() { _portal->stop_desktop(); }

    void cleanupTestCase()
    {
        _portal.reset();
        _sway.reset();
    }

    void shortcut_dictates_into_the_focused_window_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("toggle") << "toggle";
        QTest::newRow("hold") << "hold";
    }

    // Given a desktop that approves the shortcut and a native window with the focus, when the user presses the
    // combination, speaks and presses it again (toggle) or holds it while speaking (hold), then the window holds
    // the transcript and the desktop bound the combination murmex asked for.
    void shortcut_dictates_into_the_focused_window()
    {
        QFETCH(QString, mode);
        _portal->start_backend(QStringLiteral("approve"));
        _portal->start_frontend(true);
        DesktopRig rig;
        rig.speech.with([](FakeSpeechService &service) {
            service.transcription_text = QStringLiteral("typed from the keyboard");
            return 0;
        });
        Desk desk;
        CHECKED(open_wayland_desk(rig, { { "mode", "Batch" }, { "hotkey_mode", mode.toStdString() } }, desk));
        QTRY_COMPARE_WITH_TIMEOUT(_portal->ask_backend("Bound").toStringList(),
                                  QStringList { "dictate=CTRL+SHIFT+space" }, START_TIMEOUT_MS);
        const QString wav = rig.speech_wav(QStringLiteral("Typed from the keyboard."));

        const bool hold = mode == "hold";
        _portal->ask_backend("Press");
        if (!hold)
            _portal->ask_backend("Release");
        QTRY_VERIFY_WITH_TIMEOUT(rig.event("recording_started").has_value(), FLOW_TIMEOUT_MS);
        CHECKED(play(rig, wav));
        QCOMPARE(count_of(rig, "recording_stopping"), 0);
        if (!hold)
            _portal->ask_backend("Press");
        _portal->ask_backend("Release");

        QTRY_COMPARE_WITH_TIMEOUT(rig.target_text(), QStringLiteral("typed from the keyboard"), FLOW_TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(rig.event_types(),
                                  QStringList({ "api_check_ok", "target_selected", "recording_started",
                                                "recording_stopping", "batch_transcribed" }),
                                  FLOW_TIMEOUT_MS);
        QCOMPARE(_sway->focused_window(), TARGET);
    }

    // Given a desktop whose user refuses the shortcut, when the widget starts, then it says so and still dictates
    // by clicks.
    void a_refused_shortcut_leaves_the_clicks()
    {
        _portal->start_backend(QStringLiteral("refuse"));
        _portal->start_frontend(true);
        DesktopRig rig;
        Desk desk;
        CHECKED(open_wayland_desk(rig, { { "mode", "Batch" } }, desk));
        QVERIFY(rig.wait_for_window(QStringLiteral("Murmex message"), START_TIMEOUT_MS).has_value());
        QVERIFY(_sway->click(DesktopRig::action_button(desk.widget.rect)));
        QTRY_VERIFY_WITH_TIMEOUT(count_of(rig, "recording_started") > 0, FLOW_TIMEOUT_MS);
    }
};

QTEST_MAIN(TestWaylandShortcut)
#include "test_wayland_shortcut.moc"
