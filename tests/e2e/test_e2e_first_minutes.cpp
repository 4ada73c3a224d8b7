// What a new user meets on the real widget: no speech key yet, the close button pressed mid-dictation, and Start
// pressed with no target ever clicked.
#include "e2e/desk_steps.h"

#include <QTest>

using namespace murmex::e2e;

namespace
{

// The widget window's opacity property as xprop prints it; "not found" at full opacity.
QString opacity_of(const WindowBox &widget)
{
    return DesktopRig::run(QStringLiteral("xprop"),
                           { QStringLiteral("-id"), widget.id, QStringLiteral("_NET_WM_WINDOW_OPACITY") })
        .trimmed();
}

bool translucent(const WindowBox &widget)
{
    const QString property = opacity_of(widget);
    return property.contains(QLatin1Char('=')) && !property.endsWith(QStringLiteral("4294967295"));
}

} // namespace

class TestE2eFirstMinutes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(DesktopRig::missing_parts().isEmpty(),
                 qPrintable("the test desktop lacks: " + DesktopRig::missing_parts()));
    }

    // Given no key in the environment and no keychain, when the user presses Start, then no target is asked for
    // and the settings window opens (at the key field, which the settings tests check).
    void start_without_a_key_opens_the_settings()
    {
        DesktopRig rig;
        rig.extra_environment.insert(QStringLiteral("MISTRAL_API_KEY"), QString());
        rig.extra_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                                     QStringLiteral("unix:path=/nonexistent/bus"));
        Desk desk;
        CHECKED(open_desk(rig, { { "mode", "Batch" } }, desk));
        QCOMPARE(rig.count_windows(QStringLiteral("Murmex Settings")), 0);

        QVERIFY(rig.click(DesktopRig::action_button(desk.widget.rect)));
        const auto settings = rig.wait_for_window(QStringLiteral("Murmex Settings"), FLOW_TIMEOUT_MS);
        QVERIFY(settings);
        // The settings window is the widget's child; it goes at once, so no later test meets it on the screen.
        const QString pid
            = DesktopRig::run(QStringLiteral("xdotool"), { QStringLiteral("getwindowpid"), settings->id }).trimmed();
        QVERIFY(!pid.isEmpty());
        DesktopRig::run(QStringLiteral("kill"), { pid });
        QTRY_COMPARE_WITH_TIMEOUT(count_of(rig, "api_check_failed"), 1, FLOW_TIMEOUT_MS);
        QCOMPARE(count_of(rig, "api_check_ok"), 0);
        QVERIFY(!translucent(desk.widget));
    }

    // Given a Batch recording under way, when the user presses close, then the widget stays and keeps recording;
    // pressed again, what was said is typed into the target before the widget quits.
    void close_during_a_dictation_asks_then_finishes_it()
    {
        DesktopRig rig;
        rig.speech.with([](murmex::fakes::FakeSpeechService &service) {
            service.transcription_text = QStringLiteral("closing words");
            return 0;
        });
        Desk desk;
        CHECKED(open_desk(rig, { { "mode", "Batch" } }, desk));
        const QString wav = rig.speech_wav(QStringLiteral("Closing words."));
        CHECKED(start_session(rig, desk, "recording_started"));
        CHECKED(play(rig, wav));

        QVERIFY(rig.click(DesktopRig::close_button(desk.widget.rect)));
        // Nothing is expected to happen, so there is no condition to wait for.
        QTest::qWait(1500);
        QCOMPARE(desk.murmex->state(), QProcess::Running);
        QCOMPARE(count_of(rig, "recording_stopping"), 0);

        QVERIFY(rig.click(DesktopRig::close_button(desk.widget.rect)));
        QTRY_COMPARE_WITH_TIMEOUT(rig.target_text(), QStringLiteral("closing words"), FLOW_TIMEOUT_MS);
        QVERIFY(desk.murmex->waitForFinished(FLOW_TIMEOUT_MS));
        QCOMPARE(desk.murmex->exitCode(), 0);
    }

    // Given Start pressed and no target clicked, when a minute has passed, then the wait ends: the widget is opaque
    // again and a later click into a window starts nothing.
    void target_wait_ends_after_a_minute()
    {
        DesktopRig rig;
        Desk desk;
        CHECKED(open_desk(rig, { { "mode", "Batch" } }, desk));
        QVERIFY(rig.click(DesktopRig::action_button(desk.widget.rect)));
        QTRY_COMPARE_WITH_TIMEOUT(count_of(rig, "api_check_ok"), 1, FLOW_TIMEOUT_MS);
        QTRY_VERIFY(translucent(desk.widget));

        QTRY_VERIFY_WITH_TIMEOUT(!translucent(desk.widget), 90000);
        QVERIFY(rig.click(DesktopRig::free_point(desk.target.rect, desk.widget.rect)));
        // Nothing is expected to happen, so there is no condition to wait for.
        QTest::qWait(1500);
        QCOMPARE(count_of(rig, "target_selected"), 0);
    }
};

QTEST_MAIN(TestE2eFirstMinutes)
#include "test_e2e_first_minutes.moc"
