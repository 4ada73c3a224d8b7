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

    void held_keys_never_turn_text_into_shortcuts_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("hotkey_mode");
        QTest::newRow("Live, held while speaking") << "Live"
                                                   << "hold";
        QTest::newRow("Batch, a slow Stop press") << "Batch"
                                                  << "toggle";
        QTest::newRow("Live, a slow Stop press") << "Live"
                                                 << "toggle";
    }

    // Given the shortcut's Ctrl and Shift still down while text goes out (held to talk, or a Stop pressed slowly),
    // when Murmex types, then every key reaches the target without them, Murmex's own typed spaces neither stop nor
    // start a session, and the one session ends when the user lets go (hold) or once (toggle).
    void held_keys_never_turn_text_into_shortcuts()
    {
        QFETCH(QString, mode);
        QFETCH(QString, hotkey_mode);
        const bool live = mode == "Live";
        const bool hold = hotkey_mode == "hold";
        DesktopRig rig;
        rig.speech.with([](FakeSpeechService &service) {
            service.transcription_text = QStringLiteral("please send the report");
            service.deltas = { QStringLiteral("Please send"), QStringLiteral(" the report"), QStringLiteral(" today") };
            return 0;
        });
        Desk desk;
        CHECKED(open_desk(rig, { { "mode", mode.toStdString() }, { "hotkey_mode", hotkey_mode.toStdString() } }, desk));
        QVERIFY(rig.click(DesktopRig::free_point(desk.target.rect, desk.widget.rect)));
        QTRY_COMPARE(DesktopRig::run(QStringLiteral("xdotool"), { QStringLiteral("getwindowfocus") }).trimmed(),
                     desk.target.id);
        const QString wav = rig.speech_wav(
            QStringLiteral("Please send the report today, and keep talking for a while so that the words keep "
                           "coming."));
        const QString started = live ? QStringLiteral("live_started") : QStringLiteral("recording_started");

        QVERIFY(xdotool({ hold ? "keydown" : "key", "ctrl+shift+space" }));
        QTRY_VERIFY_WITH_TIMEOUT(rig.event(started).has_value(), FLOW_TIMEOUT_MS);
        CHECKED(play(rig, wav));
        if (hold) {
            QTRY_COMPARE_WITH_TIMEOUT(rig.target_text(), QStringLiteral("Please send the report"), FLOW_TIMEOUT_MS);
            QCOMPARE(count_of(rig, "recording_stopping"), 0);
            QVERIFY(xdotool({ "keyup", "space" }));
        } else {
            QVERIFY(xdotool({ "keydown", "ctrl+shift+space" }));
            QTest::qWait(1500);
            QVERIFY(xdotool({ "keyup", "space" }));
        }
        QTest::qWait(300);
        QVERIFY(xdotool({ "keyup", "ctrl+shift" }));

        const QString expected
            = live ? QStringLiteral("Please send the report today") : QStringLiteral("please send the report");
        QTRY_COMPARE_WITH_TIMEOUT(rig.target_text(), expected, FLOW_TIMEOUT_MS);
        const QString finished = live ? QStringLiteral("live_completed") : QStringLiteral("batch_transcribed");
        QTRY_COMPARE_WITH_TIMEOUT(count_of(rig, finished), 1, FLOW_TIMEOUT_MS);
        // A session started by a typed space would show up in this time.
        QTest::qWait(1500);
        QCOMPARE(count_of(rig, started), 1);
        QCOMPARE(count_of(rig, "recording_stopping"), 1);
        for (const QString &key : rig.target_keys())
            QVERIFY2(!key.contains(QStringLiteral("ctrl")), qPrintable(rig.target_keys().join(" | ")));
        QCOMPARE(rig.target_text(), expected);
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
