// Dictation in a Wayland session: a headless sway, a native Wayland target window, the real murmex on XWayland.
// Clicks go through the compositor's seat, so the widget meets the focus rules a user's mouse meets.
#include "e2e/desk_steps.h"
#include "platform/clipboard.h"
#include "platform/typing_backend.h"
#include "platform/window_application.h"
#include "wayland/sway_session.h"

#include <QTest>
#include <algorithm>
#include <memory>

using namespace murmex::e2e;
using murmex::fakes::FakeSpeechService;
using murmex::wayland_test::SwaySession;

namespace
{

const QString TARGET = QStringLiteral("wayland target");
// Accents, a currency sign, CJK outside the BMP's common keys, an emoji (a surrogate pair in UTF-16).
const QString WIDE_TEXT = QStringLiteral("Grüße é ß € 漢字 🙂");

} // namespace

class TestWaylandDictation : public QObject
{
    Q_OBJECT

    std::unique_ptr<SwaySession> _sway;

    // Starts murmex (on XWayland, by its own choice) and a target window on the given Qt platform; waits until
    // the target has the keyboard focus and the widget shows.
    void open_wayland_desk(DesktopRig &rig, const Json &config, const QString &target_platform, Desk &desk)
    {
        rig.write_config(config);
        rig.target_platform = target_platform;
        desk.target_process = rig.start_target(TARGET);
        QTRY_COMPARE_WITH_TIMEOUT(_sway->focused_window(), TARGET, START_TIMEOUT_MS);
        desk.murmex = rig.start_murmex();
        const std::optional<WindowBox> widget = rig.wait_for_window("Murmex", START_TIMEOUT_MS);
        QVERIFY(widget);
        desk.widget = *widget;
        QTRY_VERIFY_WITH_TIMEOUT(_sway->window_box(TARGET).has_value(), START_TIMEOUT_MS);
        desk.target.rect = *_sway->window_box(TARGET);
    }

    // Start on the widget; with no click to wait for, recording begins straight away.
    void start_wayland_session(DesktopRig &rig, const Desk &desk, const QString &started_event)
    {
        QVERIFY(_sway->click(DesktopRig::action_button(desk.widget.rect)));
        QTRY_VERIFY_WITH_TIMEOUT(count_of(rig, started_event) > 0, FLOW_TIMEOUT_MS);
        QCOMPARE(count_of(rig, "target_selected"), 1);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(DesktopRig::missing_parts().isEmpty(),
                 qPrintable("the test desktop lacks: " + DesktopRig::missing_parts()));
        _sway = std::make_unique<SwaySession>();
        QVERIFY2(_sway->error().isEmpty(), qPrintable(_sway->error()));
        _sway->enter();
    }

    void cleanupTestCase() { _sway.reset(); }

    // What the screen showed when a test failed, for a person to look at.
    void cleanup()
    {
        if (!QTest::currentTestFailed())
            return;
        const QString folder = QStringLiteral(MURMEX_E2E_ARTIFACTS);
        QDir().mkpath(folder);
        _sway->screenshot(QDir(folder).filePath(QString::fromLatin1(QTest::currentTestFunction()) + ".png"));
    }

    // Given a native Wayland window with the focus, when the platform layer types a long mixed text without a pause
    // and then the undo chord, then the window holds exactly the text, and after the undo less of it; a user's layout
    // plays no part.
    void virtual_keyboard_types_exactly_into_a_native_window()
    {
        DesktopRig rig;
        rig.target_platform = QStringLiteral("wayland");
        rig.start_target(TARGET);
        QTRY_COMPARE_WITH_TIMEOUT(_sway->focused_window(), TARGET, START_TIMEOUT_MS);
        QVERIFY(murmex::platform::session_typing_backend().available());
        // Long enough that keys sent without a pause fill the connection to the compositor.
        const QString text = (WIDE_TEXT + QStringLiteral("\nline two\tTab, CR LF\r\nend ")).repeated(20);
        QVERIFY(murmex::platform::session_typing_backend().type(text.toStdU32String(), 0.0));
        const QString expected = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.target_text(), expected, FLOW_TIMEOUT_MS);

        QVERIFY(murmex::platform::session_typing_backend().chord({ "ctrl", "z" }));
        QTRY_VERIFY_WITH_TIMEOUT(rig.target_text().size() < expected.size(), FLOW_TIMEOUT_MS);
    }

    void focused_window_names_its_application_data()
    {
        QTest::addColumn<QString>("target_platform");
        QTest::newRow("native Wayland window") << "wayland";
        QTest::newRow("XWayland window") << "xcb";
    }

    // Given a window with the focus under sway, when the platform layer is asked for the focused window's
    // application, then it gives the window's app ID, which is also among the applications on screen.
    void focused_window_names_its_application()
    {
        QFETCH(QString, target_platform);
        DesktopRig rig;
        rig.target_platform = target_platform;
        rig.start_target(TARGET);
        QTRY_COMPARE_WITH_TIMEOUT(_sway->focused_window(), TARGET, START_TIMEOUT_MS);
        const std::vector<std::string> expected { "target_window" };
        QCOMPARE(murmex::platform::window_application_names(0), expected);
        const std::vector<std::string> running = murmex::platform::running_application_names();
        QVERIFY(std::find(running.begin(), running.end(), "target_window") != running.end());
    }

    void batch_dictation_reaches_the_focused_window_data()
    {
        QTest::addColumn<QString>("target_platform");
        QTest::newRow("native Wayland window") << "wayland";
        QTest::newRow("XWayland window") << "xcb";
    }

    // Given the target focused, when the user clicks Start, speaks and clicks Stop, then the text with its spoken
    // line break arrives exactly, and the clicks on the widget never took the focus from the target.
    void batch_dictation_reaches_the_focused_window()
    {
        QFETCH(QString, target_platform);
        DesktopRig rig;
        rig.speech.with([](FakeSpeechService &service) {
            service.transcription_text = WIDE_TEXT + QStringLiteral(" new line and done");
            return 0;
        });
        Desk desk;
        CHECKED(open_wayland_desk(rig, { { "mode", "Batch" } }, target_platform, desk));
        const QString wav = rig.speech_wav(QStringLiteral("Greetings, and done."));

        CHECKED(start_wayland_session(rig, desk, "recording_started"));
        QCOMPARE(_sway->focused_window(), TARGET);
        CHECKED(play(rig, wav));
        QVERIFY(_sway->click(DesktopRig::action_button(desk.widget.rect)));

        QTRY_COMPARE_WITH_TIMEOUT(rig.target_text(), WIDE_TEXT + QStringLiteral("\nand done"), FLOW_TIMEOUT_MS);
        QCOMPARE(_sway->focused_window(), TARGET);
        QTRY_VERIFY_WITH_TIMEOUT(rig.event("batch_transcribed").has_value(), FLOW_TIMEOUT_MS);
    }

    void app_rule_follows_the_focused_window_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("expected");
        QTest::newRow("auto-Enter for the target") << R"([{"app": "target_window", "auto_enter": true}])"
                                                   << "Send the report today.\n";
        QTest::newRow("another app's rule") << R"([{"app": "gedit", "auto_enter": true}])"
                                            << "Send the report today.";
    }

    // Given a rule per application, when the user dictates into the focused native window, then a rule naming its
    // app ID decides that dictation's settings, and a rule for another application changes nothing.
    void app_rule_follows_the_focused_window()
    {
        QFETCH(QString, rule);
        QFETCH(QString, expected);
        DesktopRig rig;
        rig.speech.with([](FakeSpeechService &service) {
            service.transcription_text = QStringLiteral("Send the report today.");
            return 0;
        });
        Desk desk;
        const Json config = { { "mode", "Batch" }, { "app_rules", Json::parse(rule.toStdString()) } };
        CHECKED(open_wayland_desk(rig, config, QStringLiteral("wayland"), desk));
        const QString wav = rig.speech_wav(QStringLiteral("Send the report today."));

        CHECKED(start_wayland_session(rig, desk, "recording_started"));
        CHECKED(play(rig, wav));
        QVERIFY(_sway->click(DesktopRig::action_button(desk.widget.rect)));
        QTRY_VERIFY_WITH_TIMEOUT(rig.event("batch_transcribed").has_value(), FLOW_TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(rig.target_text(), expected, FLOW_TIMEOUT_MS);
    }

    // Given no stored place, the widget starts above the middle of the screen's lower edge, where no window
    // manager put it; dragged by its body it follows the pointer, and the target keeps the focus.
    void widget_is_placed_and_dragged_without_a_window_manager()
    {
        DesktopRig rig;
        Desk desk;
        CHECKED(open_wayland_desk(rig, { { "mode", "Batch" } }, QStringLiteral("wayland"), desk));
        const QRect start = desk.widget.rect;
        QCOMPARE(start.x() + start.width() / 2, 640);
        QVERIFY(start.bottom() > 600 && start.bottom() < 720);

        const QPoint grip = start.topLeft() + QPoint(60, start.height() / 2);
        QVERIFY(_sway->drag(grip, grip + QPoint(-300, -200)));
        // The window trails a fast pointer by the last event or two.
        const QPoint wanted = start.topLeft() + QPoint(-300, -200);
        QTRY_VERIFY_WITH_TIMEOUT((rig.find_window("Murmex")->rect.topLeft() - wanted).manhattanLength() < 40,
                                 FLOW_TIMEOUT_MS);
        QCOMPARE(_sway->focused_window(), TARGET);
    }

    // Given a Wayland session, when text is put on the clipboard (the fallback when typing fails, Copy raw, the
    // Paste mode), then native windows can paste it, whatever another program held is read back through the
    // compositor, and putting that back restores it.
    void clipboard_is_the_one_native_windows_paste_from()
    {
        using namespace murmex::platform;
        QVERIFY(set_clipboard_text(WIDE_TEXT.toStdString()));
        QTRY_COMPARE_WITH_TIMEOUT(_sway->clipboard(), WIDE_TEXT, FLOW_TIMEOUT_MS);

        QVERIFY(_sway->set_clipboard(QStringLiteral("the user's own words")));
        std::optional<ClipboardContent> saved;
        QTRY_VERIFY_WITH_TIMEOUT((saved = clipboard_content()) && !saved->formats.empty()
                                     && saved->formats.front().second == "the user's own words",
                                 FLOW_TIMEOUT_MS);
        QVERIFY(set_clipboard_text("dictated"));
        QTRY_COMPARE_WITH_TIMEOUT(_sway->clipboard(), QStringLiteral("dictated"), FLOW_TIMEOUT_MS);
        QVERIFY(set_clipboard_content(*saved));
        QTRY_COMPARE_WITH_TIMEOUT(_sway->clipboard(), QStringLiteral("the user's own words"), FLOW_TIMEOUT_MS);
    }

    // Given the Paste typing mode, when the user dictates into a native window, then the text arrives through the
    // clipboard and the paste keys, and the clipboard holds the user's own content again afterwards.
    void paste_mode_reaches_a_native_window_and_restores_the_clipboard()
    {
        DesktopRig rig;
        rig.speech.with([](FakeSpeechService &service) {
            service.transcription_text = WIDE_TEXT + QStringLiteral(" new line and done");
            return 0;
        });
        QVERIFY(_sway->set_clipboard(QStringLiteral("kept by the user")));
        Desk desk;
        CHECKED(open_wayland_desk(rig, { { "mode", "Batch" }, { "typing_mode", "paste" } }, QStringLiteral("wayland"),
                                  desk));
        const QString wav = rig.speech_wav(QStringLiteral("Greetings, and done."));

        CHECKED(start_wayland_session(rig, desk, "recording_started"));
        CHECKED(play(rig, wav));
        QVERIFY(_sway->click(DesktopRig::action_button(desk.widget.rect)));

        QTRY_COMPARE_WITH_TIMEOUT(rig.target_text(), WIDE_TEXT + QStringLiteral("\nand done"), FLOW_TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(_sway->clipboard(), QStringLiteral("kept by the user"), FLOW_TIMEOUT_MS);
        QCOMPARE(_sway->focused_window(), TARGET);
    }

    // Given Live mode, when the user speaks into the native window, then the pieces are typed while the speech
    // plays and the rest after Stop.
    void live_dictation_reaches_a_native_window()
    {
        DesktopRig rig;
        rig.speech.with([](FakeSpeechService &service) {
            service.deltas = { QStringLiteral("Grüße"), QStringLiteral(" 漢字"), QStringLiteral(" 🙂."),
                               QStringLiteral(" Next") };
            return 0;
        });
        Desk desk;
        CHECKED(open_wayland_desk(rig, { { "mode", "Live" } }, QStringLiteral("wayland"), desk));
        const QString wav = rig.speech_wav(
            QStringLiteral("Hello world. This is a longer sentence, spoken slowly, so that the words keep coming for a "
                           "good while before the speaker stops."));

        CHECKED(start_wayland_session(rig, desk, "live_started"));
        QProcess *player = rig.play_sound(wav);
        QTRY_COMPARE_WITH_TIMEOUT(rig.target_text(), QStringLiteral("Grüße 漢字 🙂."), FLOW_TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(player->state() == QProcess::NotRunning, FLOW_TIMEOUT_MS);
        QVERIFY(_sway->click(DesktopRig::action_button(desk.widget.rect)));
        QTRY_COMPARE_WITH_TIMEOUT(rig.target_text(), QStringLiteral("Grüße 漢字 🙂. Next"), FLOW_TIMEOUT_MS);
        QCOMPARE(_sway->focused_window(), TARGET);
    }
};

QTEST_MAIN(TestWaylandDictation)
#include "test_wayland_dictation.moc"
