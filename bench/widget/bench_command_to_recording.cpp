// `murmex --toggle`, as a desktop's key binding runs it, against the widget's own shortcut: from the moment the
// command (or the key press, sent by xdotool) is launched to the widget's "recording_started" event, Batch, with
// the target focused. Both figures include starting the program that asks: a second murmex process for the
// command, xdotool for the shortcut. Prints figures; checks nothing.
#include "e2e/desk_steps.h"

#include <QDateTime>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>

using namespace murmex::e2e;

namespace
{

constexpr int RUNS = 5;

qint64 stamp_ms(const Json &event)
{
    return QDateTime::fromString(QString::fromStdString(event["timestamp"].get<std::string>()), Qt::ISODateWithMs)
        .toMSecsSinceEpoch();
}

// One session started by `how`; -1 when it did not start.
double one_run(const QString &how)
{
    DesktopRig rig;
    Desk desk;
    open_desk(rig, { { "mode", "Batch" } }, desk);
    if (QTest::currentTestFailed())
        return -1;
    rig.click(DesktopRig::free_point(desk.target.rect, desk.widget.rect));
    QTest::qWait(500);
    const qint64 launched = QDateTime::currentMSecsSinceEpoch();
    if (how == "command") {
        QProcess *toggle = rig.start_murmex({ QStringLiteral("--toggle") });
        toggle->waitForFinished(START_TIMEOUT_MS);
    } else {
        DesktopRig::run(QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("ctrl+shift+space") });
    }
    if (!QTest::qWaitFor([&rig] { return rig.event("recording_started").has_value(); }, FLOW_TIMEOUT_MS))
        return -1;
    return double(stamp_ms(*rig.event("recording_started")) - launched);
}

double median_of(const QString &how)
{
    std::vector<double> times;
    for (int run = 0; run < RUNS; ++run)
        times.push_back(one_run(how));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("MURMEX_BINARY", MURMEX_PROGRAM);
    qputenv("MURMEX_TARGET_WINDOW", MURMEX_TARGET_PROGRAM);
    QGuiApplication application(argc, argv);
    if (!DesktopRig::missing_parts().isEmpty()) {
        std::printf("murmex --toggle -> recording started: skipped, the desktop lacks %s\n",
                    qPrintable(DesktopRig::missing_parts()));
        return 0;
    }
    std::printf("launch -> recording started, Batch, target focused, median of %d sessions\n", RUNS);
    const double shortcut = median_of(QStringLiteral("shortcut"));
    const double command = median_of(QStringLiteral("command"));
    std::printf("  baseline: the shortcut (xdotool key)   %6.0f ms\n", shortcut);
    std::printf("  murmex --toggle                        %6.0f ms  (%+.0f ms against the shortcut)\n", command,
                command - shortcut);
    return 0;
}
