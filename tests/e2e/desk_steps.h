#pragma once

#include "e2e/desktop_rig.h"

#include <QDir>
#include <QFile>
#include <QTest>

// Steps of a dictation shared by the end-to-end tests: open the desk, start a session, play speech, read the
// clipboard and the screen.
namespace murmex::e2e
{

inline constexpr int START_TIMEOUT_MS = 30000;
inline constexpr int FLOW_TIMEOUT_MS = 60000;
inline const QString TARGET_TITLE = QStringLiteral("e2e target");

struct Desk {
    WindowBox widget;
    WindowBox target;
    QProcess *murmex = nullptr;
    QProcess *target_process = nullptr;
};

// The QTRY macros return from the function they fail in; these helpers are void and callers check for failure.
#define CHECKED(call)                                                                                                  \
    do {                                                                                                               \
        call;                                                                                                          \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (false)

// Starts the target window and the widget, and waits until both are on screen.
inline void open_desk(DesktopRig &rig, const Json &config, Desk &desk)
{
    rig.write_config(config);
    desk.target_process = rig.start_target(TARGET_TITLE);
    desk.murmex = rig.start_murmex();
    const std::optional<WindowBox> target = rig.wait_for_window(TARGET_TITLE, START_TIMEOUT_MS);
    const std::optional<WindowBox> widget = rig.wait_for_window("Murmex", START_TIMEOUT_MS);
    QVERIFY(target && widget);
    desk.target = *target;
    desk.widget = *widget;
}

inline int count_of(const DesktopRig &rig, const QString &type)
{
    return int(rig.event_types().count(type));
}

// Start → the pre-flight passes → a click into the target window; returns once recording has begun.
inline void start_session(DesktopRig &rig, const Desk &desk, const QString &started_event)
{
    const int checks = count_of(rig, "api_check_ok");
    const int started = count_of(rig, started_event);
    QVERIFY(rig.click(DesktopRig::action_button(desk.widget.rect)));
    QTRY_VERIFY_WITH_TIMEOUT(count_of(rig, "api_check_ok") > checks, FLOW_TIMEOUT_MS);
    QVERIFY(rig.click(DesktopRig::free_point(desk.target.rect, desk.widget.rect)));
    QTRY_VERIFY_WITH_TIMEOUT(count_of(rig, started_event) > started, FLOW_TIMEOUT_MS);
}

// Plays the file to its end.
inline void play(DesktopRig &rig, const QString &wav, const QString &device = QStringLiteral("micfeed"))
{
    QProcess *player = rig.play_sound(wav, device);
    QTRY_VERIFY_WITH_TIMEOUT(player->state() == QProcess::NotRunning, FLOW_TIMEOUT_MS);
    QCOMPARE(player->exitCode(), 0);
}

inline QString clipboard()
{
    return DesktopRig::run(QStringLiteral("xclip"),
                           { QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o") });
}

inline void set_clipboard(DesktopRig &rig, const QString &text)
{
    const QString path = QDir(rig.folder()).filePath(QStringLiteral("clipboard.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
    file.close();
    // xclip stays behind to serve the selection; it must not hold the output this test would read to its end.
    QProcess xclip;
    xclip.setStandardOutputFile(QProcess::nullDevice());
    xclip.setStandardErrorFile(QProcess::nullDevice());
    xclip.start(QStringLiteral("xclip"),
                { QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i"), path });
    QVERIFY(xclip.waitForFinished(START_TIMEOUT_MS));
    QTRY_COMPARE_WITH_TIMEOUT(clipboard(), text, START_TIMEOUT_MS);
}

// Types of the events in the order they were written, each kept at its first occurrence.
inline QStringList first_occurrences(const QStringList &types)
{
    QStringList seen;
    for (const QString &type : types) {
        if (!seen.contains(type))
            seen << type;
    }
    return seen;
}

// Longest horizontal run of warm pixels in the brand block, the left part of the widget where nothing else is
// warm: the auxiliary chip's amber draws a run as long as the chip, while the coloured fringes of anti-aliased text
// never run more than a few pixels.
inline int amber_run(const QImage &widget)
{
    int longest = 0;
    for (int y = 0; y < widget.height(); ++y) {
        int run = 0;
        for (int x = 0; x < widget.width() * 2 / 5; ++x) {
            const QColor colour = widget.pixelColor(x, y);
            run = colour.red() > colour.blue() + 25 && colour.red() > colour.green() ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

// Waits until the area looks the same twice in a row, a quarter of a second apart: the page switch or the popup
// has finished moving.
inline void wait_until_still(const DesktopRig &rig, const QRect &area)
{
    QImage before = rig.grab(area);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QTest::qWait(250);
            QImage now = rig.grab(area);
            return std::exchange(before, now) == now;
        }(),
        START_TIMEOUT_MS);
}

// Keeps a screenshot beside the other tests' artifacts, for a person to look at.
inline void keep_screenshot(const QImage &image, const QString &name)
{
    const QString folder = QStringLiteral(MURMEX_E2E_ARTIFACTS);
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(image.save(QDir(folder).filePath(name + QStringLiteral(".png"))));
}

} // namespace murmex::e2e
