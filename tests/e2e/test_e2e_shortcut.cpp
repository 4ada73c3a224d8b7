// Dictation started from the keyboard: the shortcut starts a session into the window that has the focus, with no
// target click, and stops it again (toggle) or when it is let go (hold).
#include "e2e/desk_steps.h"

#include <QTest>
// Xlib's macros clash with Qt names, so it comes last.
#include <X11/Xlib.h>

using namespace murmex::e2e;
using murmex::fakes::FakeSpeechService;

namespace
{

bool xdotool(const QStringList &arguments)
{
    int code = -1;
    DesktopRig::run(QStringLiteral("xdotool"), arguments, &code);
    return code == 0;
}

} // namespace

class TestE2eShortcut : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(DesktopRig::missing_parts().isEmpty(),
                 qPrintable("the test desktop lacks: " + DesktopRig::missing_parts()));
    }

    void shortcut_dictates_into_the_focused_window_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("toggle") << "toggle";
        QTest::newRow("hold") << "hold";
    }

    // Given the target focused, when the user presses the shortcut, speaks and presses it again (toggle) or
    // holds it while speaking (hold), then the target holds the transcript and no target click was asked for.
    void shortcut_dictates_into_the_focused_window()
    {
        QFETCH(QString, mode);
        DesktopRig rig;
        rig.speech.with([](FakeSpeechService &service) {
            service.transcription_text = QStringLiteral("typed from the keyboard");
            return 0;
        });
        Desk desk;
        CHECKED(open_desk(rig, { { "mode", "Batch" }, { "hotkey_mode", mode.toStdString() } }, desk));
        QVERIFY(rig.click(DesktopRig::free_point(desk.target.rect, desk.widget.rect)));
        QTRY_COMPARE(DesktopRig::run(QStringLiteral("xdotool"), { QStringLiteral("getwindowfocus") }).trimmed(),
                     desk.target.id);
        const QString wav = rig.speech_wav(QStringLiteral("Typed from the keyboard."));

        const bool hold = mode == "hold";
        QVERIFY(xdotool({ hold ? "keydown" : "key", "ctrl+shift+space" }));
        QTRY_VERIFY_WITH_TIMEOUT(rig.event("recording_started").has_value(), FLOW_TIMEOUT_MS);
        CHECKED(play(rig, wav));
        QCOMPARE(count_of(rig, "recording_stopping"), 0);
        if (hold) {
            QVERIFY(xdotool({ "keyup", "space" }));
            QVERIFY(xdotool({ "keyup", "ctrl+shift" }));
        } else {
            QVERIFY(xdotool({ "key", "ctrl+shift+space" }));
        }

        QTRY_COMPARE_WITH_TIMEOUT(rig.target_text(), QStringLiteral("typed from the keyboard"), FLOW_TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(rig.event_types(),
                                  QStringList({ "api_check_ok", "target_selected", "recording_started",
                                                "recording_stopping", "batch_transcribed" }),
                                  FLOW_TIMEOUT_MS);
    }

    // Given another program holding the combination, when the widget starts, then it shows a message and still
    // dictates by clicks.
    void a_taken_shortcut_leaves_the_clicks()
    {
        Display *other = XOpenDisplay(nullptr);
        QVERIFY(other);
        const KeyCode space = XKeysymToKeycode(other, XStringToKeysym("space"));
        XGrabKey(other, space, ControlMask | ShiftMask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
        XSync(other, False);

        DesktopRig rig;
        Desk desk;
        open_desk(rig, { { "mode", "Batch" } }, desk);
        const bool message_shown = rig.wait_for_window(QStringLiteral("Murmex message"), START_TIMEOUT_MS).has_value();
        XCloseDisplay(other);
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(message_shown);
        CHECKED(start_session(rig, desk, "recording_started"));
    }
};

QTEST_MAIN(TestE2eShortcut)
#include "test_e2e_shortcut.moc"
