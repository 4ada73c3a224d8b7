// Target click → recording started on the real widget, with the web service answering, refusing and never
// answering. The time is taken between the widget's own "target_selected" and "recording_started" events, so the
// desktop tools' start-up is not counted. Prints figures; checks nothing.
#include "e2e/desk_steps.h"

#include <QDateTime>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>

using namespace murmex::e2e;

namespace
{

constexpr int RUNS = 3;

qint64 stamp_ms(const Json &event)
{
    return QDateTime::fromString(QString::fromStdString(event["timestamp"].get<std::string>()), Qt::ISODateWithMs)
        .toMSecsSinceEpoch();
}

// One session: Start, the target click, then the recording; -1 when it did not start.
double one_run(const QString &behaviour)
{
    DesktopRig rig;
    if (behaviour != "answering") {
        murmex::fakes::FakeAnswer answer;
        answer.status = behaviour == "refusing" ? 503 : 200;
        answer.body = R"({"error": "unavailable"})";
        if (behaviour == "never answering")
            answer.delivery = murmex::fakes::Delivery::never;
        rig.web->set_answer(QStringLiteral("/api/runtime-config"), answer);
    }
    Desk desk;
    open_desk(rig, { { "mode", "Batch" } }, desk);
    if (QTest::currentTestFailed())
        return -1;
    start_session(rig, desk, "recording_started");
    const auto selected = rig.event("target_selected");
    const auto started = rig.event("recording_started");
    if (QTest::currentTestFailed() || !selected || !started)
        return -1;
    return double(stamp_ms(*started) - stamp_ms(*selected));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("MURMEX_BINARY", MURMEX_PROGRAM);
    qputenv("MURMEX_TARGET_WINDOW", MURMEX_TARGET_PROGRAM);
    QGuiApplication application(argc, argv);
    if (!DesktopRig::missing_parts().isEmpty()) {
        std::printf("target click -> recording started: skipped, the desktop lacks %s\n",
                    qPrintable(DesktopRig::missing_parts()));
        return 0;
    }
    std::printf("target click -> recording started, Batch, median of %d sessions (web service on 127.0.0.1)\n", RUNS);
    double baseline = -1;
    for (const QString behaviour :
         { QStringLiteral("answering"), QStringLiteral("refusing"), QStringLiteral("never answering") }) {
        std::vector<double> times;
        for (int run = 0; run < RUNS; ++run)
            times.push_back(one_run(behaviour));
        std::sort(times.begin(), times.end());
        const double median = times[times.size() / 2];
        if (baseline < 0)
            baseline = median;
        std::printf("web service %-16s  %6.0f ms  (%+.0f ms against answering)\n", qPrintable(behaviour), median,
                    median - baseline);
    }
    return 0;
}
