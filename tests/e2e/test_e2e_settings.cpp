// The settings window opened from the real widget's gear: one window at a time, its theme preview reaching the
// widget through config.json and going away when the window closes unsaved, and a saved mode change.
#include "e2e/desk_steps.h"

using namespace murmex::e2e;

namespace
{

const QString SETTINGS_TITLE = QStringLiteral("Murmex Settings");

// Places in the settings window, which has a fixed 500 × 650 layout.
const QPoint CLOSE_SETTINGS(462, 38);
const QPoint DARK_THEME_SWITCH(452, 190);
const QPoint AUDIO_TAB(155, 100);
const QPoint MODE_DROPDOWN(134, 208);
const QPoint SAVE_BUTTON(405, 610);

// Mean lightness of a screenshot, 0 (black) to 255 (white): the dark palette sits far below the middle, the light
// one far above.
int lightness(const QImage &image)
{
    if (image.isNull())
        return -1;
    qint64 sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            sum += image.pixelColor(x, y).lightness();
    }
    return int(sum / (qint64(image.width()) * image.height()));
}

// Pixels of the given kind in the widget's brand block (the left part, where the name and the mode badge are).
template<class Kind> int brand_pixels(const QImage &widget, Kind kind)
{
    int count = 0;
    for (int y = 0; y < widget.height(); ++y) {
        for (int x = 0; x < widget.width() * 2 / 5; ++x)
            count += kind(widget.pixelColor(x, y)) ? 1 : 0;
    }
    return count;
}

// The "LIVE" badge is the brand block's only cyan; "BATCH" is drawn in a lighter, greyer blue.
int live_badge_pixels(const QImage &widget)
{
    return brand_pixels(widget, [](const QColor &c) { return c.red() < 50 && c.green() > 170 && c.blue() > 150; });
}

// The status line in the success green ("Settings updated"); the brand block's only green.
int success_status_pixels(const QImage &widget)
{
    return brand_pixels(widget, [](const QColor &c) { return c.green() > c.red() + 60 && c.green() > c.blue() + 30; });
}

int settings_processes(const Desk &desk)
{
    return int(DesktopRig::run(QStringLiteral("pgrep"),
                               { QStringLiteral("-P"), QString::number(desk.murmex->processId()), QStringLiteral("-f"),
                                 QStringLiteral("--"), QStringLiteral("--settings") })
                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                   .size());
}

// Opens the settings window with the gear, pressed twice as an impatient user does.
void open_settings(DesktopRig &rig, const Desk &desk, WindowBox &settings)
{
    QVERIFY(rig.click(DesktopRig::settings_button(desk.widget.rect)));
    QVERIFY(rig.click(DesktopRig::settings_button(desk.widget.rect)));
    const std::optional<WindowBox> window = rig.wait_for_window(SETTINGS_TITLE, START_TIMEOUT_MS);
    QVERIFY(window);
    settings = *window;
    QCOMPARE(settings_processes(desk), 1);
    QCOMPARE(rig.count_windows(SETTINGS_TITLE), 1);
}

} // namespace

class TestE2eSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(DesktopRig::missing_parts().isEmpty(),
                 qPrintable("the test desktop lacks: " + DesktopRig::missing_parts()));
    }

    // Given the dark widget in Live mode, when the gear is pressed twice, then one settings window opens; its theme
    // switch turns the widget light, and closing the window unsaved turns it dark again. When a mode change is
    // saved, the widget's status says "Settings updated" and its badge turns to Batch.
    void settings_round_trip()
    {
        DesktopRig rig;
        Desk desk;
        CHECKED(open_desk(rig, { { "theme", "dark" }, { "mode", "Live" } }, desk));
        const auto widget = [&] { return rig.grab(desk.widget.rect); };
        QTRY_VERIFY_WITH_TIMEOUT(lightness(widget()) < 80, START_TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(live_badge_pixels(widget()) > 10, START_TIMEOUT_MS);

        WindowBox settings;
        CHECKED(open_settings(rig, desk, settings));
        QVERIFY(rig.click(settings.rect.topLeft() + DARK_THEME_SWITCH));
        QTRY_VERIFY_WITH_TIMEOUT(lightness(widget()) > 170, START_TIMEOUT_MS);
        QVERIFY(rig.read_config()["theme"] == "light");
        CHECKED(keep_screenshot(widget(), QStringLiteral("widget-theme-preview-light")));

        QVERIFY(rig.click(settings.rect.topLeft() + CLOSE_SETTINGS));
        QTRY_COMPARE_WITH_TIMEOUT(rig.count_windows(SETTINGS_TITLE), 0, START_TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(lightness(widget()) < 80, START_TIMEOUT_MS);
        QVERIFY(rig.read_config()["theme"] == "dark");
        QTRY_COMPARE_WITH_TIMEOUT(settings_processes(desk), 0, START_TIMEOUT_MS);

        CHECKED(open_settings(rig, desk, settings));
        QVERIFY(rig.click(settings.rect.topLeft() + AUDIO_TAB));
        CHECKED(wait_until_still(rig, settings.rect));
        QVERIFY(rig.click(settings.rect.topLeft() + MODE_DROPDOWN));
        CHECKED(wait_until_still(rig, settings.rect));
        QVERIFY(rig.keys({ QStringLiteral("Up"), QStringLiteral("Return") })); // the list reads Batch, Live
        QVERIFY(rig.click(settings.rect.topLeft() + SAVE_BUTTON));
        QTRY_VERIFY_WITH_TIMEOUT(rig.read_config()["mode"] == "Batch", START_TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(success_status_pixels(widget()) > 10, START_TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(live_badge_pixels(widget()), 0, START_TIMEOUT_MS);
        CHECKED(keep_screenshot(widget(), QStringLiteral("widget-settings-updated")));
    }
};

QTEST_MAIN(TestE2eSettings)
#include "test_e2e_settings.moc"
