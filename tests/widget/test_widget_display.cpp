/*
 * Builds a fresh MurmexApp per test function or table row, drives it through its methods and
 * settings, and compares what it reports against colours and numbers from the theme table.
 * Settings travel as Record values through the settings reader, so the tables can feed in
 * malformed input as well as good. Changing a setting and applying it are separate steps:
 * set_setting replaces cfg, and a test then calls the apply method whose effect it wants to see.
 * The palette in force belongs to the process, not to one app, so make_app applies the theme
 * before building the UI. Timers and queued calls need the event loop, hence the QTRY macros and
 * processEvents.
 */
#include "widget/murmex_app.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

using murmex::config::Record;
using namespace murmex::widget;

// Lets Record be the type of a test table column, since addColumn and QFETCH carry values through
// Qt's meta-type system. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Record)

namespace
{

// Palette entries by name, so that test tables can name the colour they expect.
QColor entry(const ThemePalette &p, const QString &name)
{
    // Pointers to members rather than colours, so one name can be looked up in whichever palette
    // the caller passes: "ACCENT" gives the light or the dark accent depending on p.
    const std::map<QString, QColor ThemePalette::*> members {
        { "ACCENT", &ThemePalette::ACCENT },
        { "ACCENT_GLOW", &ThemePalette::ACCENT_GLOW },
        { "CARD_SOFT", &ThemePalette::CARD_SOFT },
        { "CARD_ACTIVE", &ThemePalette::CARD_ACTIVE },
        { "BORDER", &ThemePalette::BORDER },
        { "TEXT", &ThemePalette::TEXT },
        { "MUTED", &ThemePalette::MUTED },
        { "DANGER", &ThemePalette::DANGER },
        { "SUCCESS", &ThemePalette::SUCCESS },
        { "MODE_BATCH_BG", &ThemePalette::MODE_BATCH_BG },
        { "MODE_BATCH_BORDER", &ThemePalette::MODE_BATCH_BORDER },
        { "MODE_BATCH_TEXT", &ThemePalette::MODE_BATCH_TEXT },
    };
    // at() throws on a name missing from the map, so a misspelt colour in a table stops the test
    // instead of comparing against a default colour. A table that uses a further palette entry
    // needs it added to the map first.
    return p.*members.at(name);
}

// The app's settings with one key of the file changed (a null value removes it), read as the file would be.
void set_setting(MurmexApp &app, const std::string &key, const Record &value)
{
    // The typed settings are written out to a record, edited there and parsed again. A value such
    // as "  LIGHT " or a timeout of 500 thus passes through settings_from, which assigning a field
    // of cfg directly would skip.
    Record record = Record::object();
    murmex::config::write_all(app.cfg, record);
    if (value.is_null())
        record.erase(key);
    else
        record[key] = value;
    // This replaces cfg and nothing else. Theme, badge and controls stay as they were until the
    // test calls the method that applies them.
    app.cfg = murmex::config::settings_from(record);
}

} // namespace

// The widget controller's display logic without a window: looks, themes, badge, idle timer and animation.
class TestWidgetDisplay : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;

    // The order matters: overrides go into cfg first, then the palette is chosen from them, then
    // the UI is built from both. With auto_minimize set, for example, the idle timer exists as
    // soon as this returns.
    std::unique_ptr<MurmexApp> make_app(const Record &overrides = Record::object())
    {
        auto app = std::make_unique<MurmexApp>();
        for (const auto &[key, value] : overrides.items())
            set_setting(*app, key, value);
        app->_apply_theme_globals();
        app->_build_ui();
        return app;
    }

private slots:
    void initTestCase()
    {
        // A failure in initTestCase makes Qt Test skip the test functions, so none of them runs
        // without a usable directory.
        QVERIFY(_dir.isValid());
        // Has to happen before the first MurmexApp is made; initTestCase runs ahead of the test
        // functions. The directory is deleted together with the test object.
        qputenv("MURMEX_CONFIG_DIR", _dir.path().toUtf8());
    }

    void action_look_follows_action_state_data()
    {
        // The order of the columns is the order in which rows stream their values. A percentage
        // belongs to the colour name before it, and the test joins the two with at(): "ACCENT"
        // followed by 45 is expected as at(p.ACCENT, 45).
        QTest::addColumn<ActionState>("state");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("icon_colour");
        QTest::addColumn<QString>("fill");
        QTest::addColumn<bool>("gradient");
        QTest::addColumn<QString>("border");
        QTest::addColumn<int>("border_percent");
        QTest::addColumn<QString>("glow");
        QTest::addColumn<int>("glow_percent");
        QTest::newRow("start") << ActionState::start << "mic_off"
                               << "ACCENT"
                               << "CARD_ACTIVE" << false << "ACCENT" << 45 << "ACCENT" << 22;
        // The three busy states must look alike, so they share one row body and differ in the tag,
        // taken from their label.
        for (const ActionState busy : { ActionState::checking, ActionState::preparing, ActionState::stopping })
            QTest::newRow(qPrintable(label_of(busy))) << busy << "hourglass_top"
                                                      << "MUTED"
                                                      << "CARD_SOFT" << false << "BORDER" << 45 << "ACCENT" << 0;
        // The one row with a gradient. For it the test also checks both ends, from ACCENT to
        // ACCENT_GLOW, while the plain fill is still expected to be ACCENT.
        QTest::newRow("stop recording") << ActionState::stop_recording << "mic"
                                        << "TEXT"
                                        << "ACCENT" << true << "ACCENT_GLOW" << 50 << "ACCENT_GLOW" << 45;
        for (const ActionState cancel : { ActionState::cancel_target, ActionState::cancel_stop })
            QTest::newRow(cancel == ActionState::cancel_target ? "cancel target" : "cancel stop")
                << cancel << "cancel"
                << "DANGER"
                << "CARD_ACTIVE" << false << "DANGER" << 55 << "DANGER" << 20;
        QTest::newRow("copy raw") << ActionState::copy_raw << "content_copy"
                                  << "ACCENT_GLOW"
                                  << "CARD_ACTIVE" << false << "ACCENT" << 50 << "ACCENT" << 25;
        QTest::newRow("retry") << ActionState::retry << "replay"
                               << "ACCENT_GLOW"
                               << "CARD_ACTIVE" << false << "ACCENT" << 50 << "ACCENT" << 25;
    }

    void action_look_follows_action_state()
    {
        QFETCH(ActionState, state);
        QFETCH(QString, icon);
        QFETCH(QString, icon_colour);
        QFETCH(QString, fill);
        QFETCH(bool, gradient);
        QFETCH(QString, border);
        QFETCH(int, border_percent);
        QFETCH(QString, glow);
        QFETCH(int, glow_percent);

        // Given the light theme, so that no expectation holds by accident of the start palette.
        auto app = make_app({ { "theme", "light" } });
        // Expected colours come from the theme table and not from current_palette(), so a look
        // built from the wrong palette fails.
        const ThemePalette &p = THEMES().at("light");
        app->show_action(state);

        const ActionLook look = app->action_look();
        QCOMPARE(look.icon, icon);
        QCOMPARE(look.icon_color, entry(p, icon_colour));
        QCOMPARE(look.fill, entry(p, fill));
        QCOMPARE(look.has_gradient, gradient);
        // The gradient ends are compared for gradient looks alone; the other rows place no demand
        // on them.
        if (gradient) {
            QCOMPARE(look.gradient_start, p.ACCENT);
            QCOMPARE(look.gradient_end, p.ACCENT_GLOW);
        }
        QCOMPARE(look.border, at(entry(p, border), border_percent));
        QCOMPARE(look.glow, at(entry(p, glow), glow_percent));
        QCOMPARE(app->action_label_text(), label_of(state));
    }

    void theme_name_from_setting_data()
    {
        // Values in this column are wrapped in Record explicitly, because Qt Test stores a bare
        // string literal as a QString, which does not match the column type. A default Record is
        // null and stands for a key absent from the settings.
        QTest::addColumn<Record>("theme");
        QTest::addColumn<QString>("expected");
        QTest::newRow("light") << Record("light") << "light";
        QTest::newRow("capitals and blanks") << Record("  LIGHT ") << "light";
        QTest::newRow("dark") << Record("Dark") << "dark";
        QTest::newRow("unknown") << Record("blue") << "dark";
        QTest::newRow("empty") << Record("") << "dark";
        QTest::newRow("missing") << Record() << "dark";
        QTest::newRow("number") << Record(3) << "dark";
    }

    void theme_name_from_setting()
    {
        QFETCH(Record, theme);
        QFETCH(QString, expected);
        auto app = make_app();
        if (theme.is_null())
            set_setting(*app, "theme", Record());
        else
            set_setting(*app, "theme", theme);
        // Asked before the theme is applied: the desired name follows from cfg alone, while
        // _theme_name changes with the apply call below.
        QCOMPARE(app->_desired_theme_name(), expected);
        // The flag reports a change of name, and the palette in force is the chosen one.
        QCOMPARE(app->_apply_theme_globals(), expected != "dark");
        QCOMPARE(app->_theme_name, expected);
        QVERIFY(*current_palette() == THEMES().at(expected));
        QCOMPARE(app->_apply_theme_globals(), false);
    }

    void mode_badge_from_setting_data()
    {
        QTest::addColumn<Record>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("fill");
        QTest::addColumn<int>("fill_percent");
        QTest::addColumn<QString>("border");
        QTest::addColumn<int>("border_percent");
        QTest::addColumn<QString>("text_colour");
        QTest::newRow("LIVE") << Record("LIVE") << "LIVE"
                              << "ACCENT" << 16 << "ACCENT" << 45 << "ACCENT_GLOW";
        QTest::newRow("live with blanks") << Record(" live ") << "LIVE"
                                          << "ACCENT" << 16 << "ACCENT" << 45 << "ACCENT_GLOW";
        QTest::newRow("Batch") << Record("Batch") << "BATCH"
                               << "MODE_BATCH_BG" << 16 << "MODE_BATCH_BORDER" << 40 << "MODE_BATCH_TEXT";
        QTest::newRow("batch with blanks") << Record(" batch ") << "BATCH"
                                           << "MODE_BATCH_BG" << 16 << "MODE_BATCH_BORDER" << 40 << "MODE_BATCH_TEXT";
        // A value that names no mode is the default mode, Live.
        QTest::newRow("empty") << Record("") << "LIVE"
                               << "ACCENT" << 16 << "ACCENT" << 45 << "ACCENT_GLOW";
        QTest::newRow("missing") << Record() << "LIVE"
                                 << "ACCENT" << 16 << "ACCENT" << 45 << "ACCENT_GLOW";
        // Shows that the whole word must match: "livestream" begins with a mode name but gets the
        // same badge as any unknown value.
        QTest::newRow("other") << Record("livestream") << "LIVE"
                               << "ACCENT" << 16 << "ACCENT" << 45 << "ACCENT_GLOW";
        QTest::newRow("number") << Record(5) << "LIVE"
                                << "ACCENT" << 16 << "ACCENT" << 45 << "ACCENT_GLOW";
    }

    void mode_badge_from_setting()
    {
        QFETCH(Record, mode);
        QFETCH(QString, text);
        QFETCH(QString, fill);
        QFETCH(int, fill_percent);
        QFETCH(QString, border);
        QFETCH(int, border_percent);
        QFETCH(QString, text_colour);
        auto app = make_app({ { "theme", "dark" } });
        if (mode.is_null())
            set_setting(*app, "mode", Record());
        else
            set_setting(*app, "mode", mode);
        // The badge built by make_app reflects the default mode, so it has to be set again now
        // that cfg has changed.
        app->_set_mode_badge();
        const ThemePalette &p = THEMES().at("dark");
        const BadgeLook badge = app->badge();
        QCOMPARE(badge.text, text);
        QCOMPARE(badge.fill, at(entry(p, fill), fill_percent));
        QCOMPARE(badge.border, at(entry(p, border), border_percent));
        QCOMPARE(badge.text_color, entry(p, text_colour));
    }

    void minimize_timeout_from_setting_data()
    {
        // The rows pin a range of 5 to 120 seconds and a default of 10. A number outside the range
        // is moved to the nearer end, so 3 and -4 give 5 and 500 gives 120, while a value that
        // cannot be read as a number gives the default.
        QTest::addColumn<Record>("timeout");
        QTest::addColumn<int>("seconds");
        QTest::newRow("below range") << Record(3) << 5;
        QTest::newRow("above range") << Record(500) << 120;
        QTest::newRow("fraction cut") << Record(7.9) << 7;
        QTest::newRow("whole number text") << Record("12") << 12;
        QTest::newRow("text") << Record("soon") << 10;
        // Text must hold a whole number: "12" is accepted, but "7.9" gives the default 10,
        // although the number 7.9 is cut to 7.
        QTest::newRow("fraction text") << Record("7.9") << 10;
        QTest::newRow("negative") << Record(-4) << 5;
        // Were true taken as the number 1, the lower bound would turn it into 5; the expected 10
        // shows that a boolean counts as no number.
        QTest::newRow("boolean") << Record(true) << 10;
        QTest::newRow("missing") << Record() << 10;
    }

    void minimize_timeout_from_setting()
    {
        QFETCH(Record, timeout);
        QFETCH(int, seconds);
        auto app = make_app();
        if (timeout.is_null())
            set_setting(*app, "minimize_timeout", Record());
        else
            set_setting(*app, "minimize_timeout", timeout);
        QCOMPARE(app->_auto_minimize_timeout_sec(), seconds);
    }

    void fired_idle_timer_yields_to_newer_interaction()
    {
        // Given a widget whose idle timer has fired, with the hand-over to the UI thread still queued.
        auto app = make_app({ { "auto_minimize", true } });
        QVERIFY(app->_auto_minimize_timer);
        // Emits the timer's signal directly, so the test need not sit out the timeout. The shrink
        // itself is still waiting in the event queue when this returns.
        QVERIFY(QMetaObject::invokeMethod(app->_auto_minimize_timer, "timeout"));
        // When the user interacts before the hand-over runs, the stale firing must not shrink the widget.
        app->_register_widget_interaction();
        // Delivers the queued hand-over. Without this the next check would pass merely because
        // nothing had run yet.
        QCoreApplication::processEvents();
        QVERIFY(!app->is_minimized());
        QVERIFY(app->_auto_minimize_timer && app->_auto_minimize_timer->isActive());

        // A firing nobody overtook shrinks it, stops the timer, and an interaction brings the full form back.
        QSignalSpy forms(app.get(), &MurmexApp::form_changed);
        QVERIFY(QMetaObject::invokeMethod(app->_auto_minimize_timer, "timeout"));
        // The shrink arrives through the event queue, so the check has to let the loop run until
        // it does.
        QTRY_VERIFY(app->is_minimized());
        QCOMPARE(app->shell_padding_h(), 0);
        QVERIFY(!app->_auto_minimize_timer);
        // Hover arrives as the text "true" or "false". A pointer leaving the compact form changes
        // nothing.
        app->_on_widget_hover("false");
        QVERIFY(app->is_minimized());
        app->_on_widget_hover("true");
        QVERIFY(!app->is_minimized());
        QCOMPARE(app->shell_padding_h(), 10);
        QCOMPARE(app->shell_padding_v(), 6);
        // The timeout counts only once the pointer has left.
        QVERIFY(!app->_auto_minimize_timer);
        // An interaction while the pointer is over the widget does not start the timer; the leave
        // that follows does.
        app->_register_widget_interaction();
        QVERIFY(!app->_auto_minimize_timer);
        app->_on_widget_hover("false");
        QVERIFY(app->_auto_minimize_timer && app->_auto_minimize_timer->isActive());
        // One change for the shrink and one for the expansion. The hover events that left the form
        // alone must not have signalled.
        QCOMPARE(forms.count(), 2);
    }

    void idle_timer_off_when_auto_minimize_off()
    {
        auto app = make_app({ { "auto_minimize", false } });
        QVERIFY(!app->_auto_minimize_timer);
        app->_register_widget_interaction();
        QVERIFY(!app->_auto_minimize_timer);
    }

    void palette_swaps_whole()
    {
        // Given a reader on another thread, as the animation is, while the theme flips back and forth.
        const ThemePalette &dark = THEMES().at("dark");
        const ThemePalette &light = THEMES().at("light");
        // Taken before the swapping starts and kept to the end, so it can show that a held palette
        // outlives its replacement.
        const auto held = current_palette();
        std::atomic<bool> done { false };
        std::atomic<int> mixed { 0 };
        // Nothing between here and the join may return early, which a failing QVERIFY or QCOMPARE
        // would do: destroying a thread that is still joinable ends the process. The reader
        // therefore counts what it finds in an atomic, and the check waits until after the join.
        std::thread reader([&] {
            while (!done) {
                // Both comparisons use one snapshot. Calling current_palette() twice could
                // straddle a swap and report a mix that never existed.
                const auto p = current_palette();
                if (!(*p == dark) && !(*p == light))
                    ++mixed;
            }
        });
        for (int i = 0; i < 20000; ++i)
            replace_current_palette(i % 2 ? dark : light);
        // The flag must be set before the join, since the reader loops until it sees it.
        done = true;
        reader.join();
        QCOMPARE(mixed.load(), 0);
        // A palette already held never changes under its holder.
        QVERIFY(*held == dark || *held == light);
        // A copy by value, because comparing the held palette with itself would prove nothing. The
        // replacement is then chosen to be the other theme, so the swap is a real change.
        const ThemePalette before = *held;
        replace_current_palette(before == dark ? light : dark);
        QVERIFY(*held == before);
    }

    void theme_change_recolours_controls_data()
    {
        QTest::addColumn<bool>("recording");
        QTest::addColumn<bool>("minimized");
        QTest::newRow("idle") << false << false;
        QTest::newRow("recording") << true << false;
        QTest::newRow("minimised while recording") << true << true;
    }

    void theme_change_recolours_controls()
    {
        QFETCH(bool, recording);
        QFETCH(bool, minimized);
        auto app = make_app({ { "theme", "dark" } });
        const ThemePalette &dark = THEMES().at("dark");
        const ThemePalette &light = THEMES().at("light");
        app->_set_status("Recording", dark.TEXT);
        app->show_action(recording ? ActionState::stop_recording : ActionState::start);
        app->_set_minimized(minimized);

        set_setting(*app, "theme", "light");
        // The palette must change first, as the recolouring call after it takes its colours from
        // the palette in force.
        QVERIFY(app->_apply_theme_globals());
        app->_apply_theme_to_controls();

        QCOMPARE(app->chrome().title_color, light.TEXT);
        QCOMPARE(app->chrome().shell_start, light.CARD);
        QCOMPARE(app->chrome().settings_icon_color, at(light.SETTINGS_ICON, 80));
        QCOMPARE(app->chrome().window_color, light.BG);
        QCOMPARE(app->chrome().dark, false);
        // The two looks show the accent in different places: the recording button in its gradient,
        // the idle one in its icon.
        if (recording)
            QCOMPARE(app->action_look().gradient_end, light.ACCENT_GLOW);
        else
            QCOMPARE(app->action_look().icon_color, light.ACCENT);
        QCOMPARE(app->action_look().icon, QString(recording ? "mic" : "mic_off"));
        // During a dictation the status keeps its colour until the controller sets the next status.
        QCOMPARE(app->status_color(), recording ? dark.TEXT : light.MUTED);
        // A theme change must leave the form as it was: the compact form keeps its zero padding,
        // the full form its 10.
        QCOMPARE(app->shell_padding_h(), minimized ? 0 : 10);
    }

    // Given a widget, when a newly read settings record arrives, then the theme, the mode badge and the idle shrink
    // follow it, and an unchanged theme recolours nothing.
    void follows_applied_settings()
    {
        auto app = make_app({ { "theme", "dark" }, { "mode", "Batch" } });
        QSignalSpy recoloured(app.get(), &MurmexApp::chrome_changed);
        // Edits go to a copy, so apply_settings can compare the new record with what the app still
        // holds in cfg.
        murmex::config::Settings settings = app->cfg;
        settings.mode = murmex::config::Mode::live;
        app->apply_settings(settings);
        QCOMPARE(recoloured.count(), 0);
        QCOMPARE(app->badge().text, QString("LIVE"));

        settings.theme = murmex::config::Theme::light;
        app->apply_settings(settings);
        // The count runs on from the mode change, which added nothing, so 1 means the theme change
        // alone signalled, and did so once.
        QCOMPARE(recoloured.count(), 1);
        QCOMPARE(app->chrome().shell_start, THEMES().at("light").CARD);

        app->_set_minimized(true);
        // Switching the idle shrink off while the widget is compact must bring the full form back,
        // as well as leave no timer.
        settings.auto_minimize = false;
        app->apply_settings(settings);
        QVERIFY(!app->is_minimized());
        QVERIFY(!app->_auto_minimize_timer);
    }

    void aux_chip_shows_latest_text()
    {
        auto app = make_app();
        QVERIFY(!app->aux_chip_visible());
        app->_set_aux_chip("Typing delayed", true);
        // Called without arguments, this hides the chip.
        app->_set_aux_chip();
        QVERIFY(!app->aux_chip_visible());
        app->_set_aux_chip("Clipboard", true);
        QVERIFY(app->aux_chip_visible());
        QCOMPARE(app->aux_chip_text(), QString("Clipboard"));
        // Visibility follows the flag and not the text: an empty text with true leaves the chip
        // shown, and the earlier "Clipboard" must be gone.
        app->_set_aux_chip("", true);
        QVERIFY(app->aux_chip_visible());
        QCOMPARE(app->aux_chip_text(), QString());
    }

    void widget_starts_ready()
    {
        auto app = make_app({ { "theme", "light" } });
        const ThemePalette &light = THEMES().at("light");
        QCOMPARE(app->status_text(), QString("Ready"));
        QCOMPARE(app->status_color(), light.MUTED);
        QCOMPARE(app->action_label_text(), QString("Start"));
        QCOMPARE(app->action_look().icon, QString("mic_off"));
        QVERIFY(!app->is_minimized());
        QVERIFY(app->_wave_anim_running);
    }

    void animation_runs_once_and_follows_recording()
    {
        auto app = make_app({ { "theme", "dark" } });
        const ThemePalette &dark = THEMES().at("dark");
        // The five bar heights at rest. Later checks use them to tell the still picture from the
        // moving one.
        const QList<int> resting { 6, 10, 7, 12, 6 };
        QCOMPARE(app->wave().bar_heights, resting);
        QCOMPARE(app->wave().bar_color, dark.BAR_INACTIVE);
        QCOMPARE(app->wave().core_color, dark.INACTIVE_DOT);

        // At rest only the ring pulses, and without eases (their steps would not show).
        QTRY_VERIFY(!app->ring_eases());
        // A second start while the loop runs must not start another loop (which would draw a frame at once).
        QSignalSpy frames(app.get(), &MurmexApp::ring_changed);
        app->_start_wave_animation();
        // No events are processed since the spy was made, so a regular timer frame cannot slip in;
        // a count above 0 could come only from the second start.
        QCOMPARE(frames.count(), 0);

        // Recording switches to the moving picture on a following frame; the ring grows within 8-12 px.
        app->show_action(ActionState::stop_recording);
        // The colour changes with the next frame, so it is waited for. The core, the ring and its
        // easing are then read at once, since that same frame must have set them.
        QTRY_COMPARE(app->wave().bar_color, dark.BAR_ACTIVE);
        QCOMPARE(app->wave().core_color, dark.ACTIVE_DOT);
        QCOMPARE(app->ring_color(), at(dark.ACCENT_GLOW, 45));
        QVERIFY(app->ring_size() >= 8 && app->ring_size() <= 12);
        QVERIFY(app->ring_eases());
        QTRY_VERIFY(app->wave().bar_heights != resting);

        // A theme change reaches the bars on the next frame without any recolouring call.
        set_setting(*app, "theme", "light");
        app->_apply_theme_globals();
        QTRY_COMPARE(app->wave().bar_color, THEMES().at("light").BAR_ACTIVE);

        // The step back to rest still eases; the frames after it do not.
        QSignalSpy eases(app.get(), &MurmexApp::ring_eases_changed);
        app->show_action(ActionState::stopping);
        QTRY_COMPARE(app->wave().bar_color, THEMES().at("light").BAR_INACTIVE);
        QVERIFY(app->ring_eases());
        QTRY_VERIFY(!app->ring_eases());
        QCOMPARE(eases.count(), 1);

        // The compact form shows neither bars nor ring: the loop waits without ticking and picks up on expand.
        app->_set_minimized(true);
        // Drops any frames counted so far, so that the wait measures the compact form alone.
        frames.clear();
        QTest::qWait(400);
        QCOMPARE(frames.count(), 0);
        QVERIFY(!app->_wave_anim_timer.isActive());
        app->_set_minimized(false);
        // Expanding draws a frame at once: no event loop runs between the call and this check, so
        // the count cannot come from a timer tick.
        QCOMPARE(frames.count(), 1);
        QVERIFY(app->_wave_anim_timer.isActive());

        // Stopping ends the loop for good, unlike the compact form, which pauses the timer but
        // picks up again. It also leaves no idle timer behind.
        app->_stop_any_active_work();
        QVERIFY(!app->_wave_anim_running);
        QVERIFY(!app->_wave_anim_timer.isActive());
        QVERIFY(!app->_auto_minimize_timer);
    }
};

// Runs the tests on a QCoreApplication, which supplies the event loop for timers and queued calls
// but needs no display. The moc file is included below because the Q_OBJECT class is defined in
// this source file.
QTEST_GUILESS_MAIN(TestWidgetDisplay)
#include "test_widget_display.moc"
