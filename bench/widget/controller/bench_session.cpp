// Two delays of the dictation session, on real timers and threads:
//  - Live: from a recognised piece's arrival to its first keystroke, beyond the 0.25 s quiet spell that the flush
//    waits on purpose; baseline: the overrun of a bare 0.25 s timed wait on this machine.
//  - Settings: from a saved config.json to the widget's re-applied theme; baseline: the bare file-change
//    notification of the same save.
#include "session_fakes.h"

#include <QFileSystemWatcher>
#include <QTextStream>
#include <algorithm>
#include <chrono>

using namespace fakes;
using Clock = std::chrono::steady_clock;

namespace
{

// An odd count, so the sorted values have a true middle: index 15 / 2 = 7, with seven values on
// either side.
constexpr int RUNS = 15;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Figures {
    double median, worst;
};

// Takes its own copy to sort, leaving the caller's order alone. The list must not be empty, since
// both the middle and the last element are read unchecked.
Figures summarise(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return { values[values.size() / 2], values.back() };
}

// Runs the event loop on the calling thread until done() holds, so timers, queued calls and file
// notifications are delivered while it waits. Returns false after 5 s.
bool wait_for(const std::function<bool()> &done)
{
    const auto start = Clock::now();
    while (!done()) {
        if (ms_since(start) > 5000)
            return false;
        // Returns at once when nothing is pending, so the condition is tested again almost
        // immediately and the polling adds little to the measured delay.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

std::vector<double> timed_wait_overruns()
{
    std::vector<double> overruns;
    for (int run = 0; run < RUNS; ++run) {
        std::mutex mutex;
        std::condition_variable never;
        std::unique_lock lock(mutex);
        const auto start = Clock::now();
        // The predicate is never true, so a spurious wake-up goes back to waiting and only the
        // timeout ends it. A return after 250.4 ms is recorded as 0.4.
        never.wait_for(lock, std::chrono::milliseconds(250), [] { return false; });
        overruns.push_back(ms_since(start) - 250.0);
    }
    return overruns;
}

std::vector<double> live_delays()
{
    Harness h(Record { { "mode", "Live" } });
    std::mutex mutex;
    Clock::time_point typed_at;
    std::atomic<int> chunks { 0 };
    auto ports = h.ports();
    const auto real = standard_thread_ports();
    // The real timer replaces the harness's own, so the quiet spell takes real time; typing is
    // replaced below by a recorder of the moment it is called.
    ports.start_timer = real.start_timer;
    ports.type_text = [&](const QString &, double, const std::atomic<bool> *) {
        std::lock_guard lock(mutex);
        typed_at = Clock::now();
        // Raised after typed_at is set and under the same lock, so a waiter that sees the new
        // count and then locks reads the time belonging to it.
        ++chunks;
        return true;
    };
    h.app = std::make_unique<SessionController>(h.view, ports);
    h.begin_recording();
    auto stream = h.stream();
    std::vector<double> delays;
    for (int run = 0; run < RUNS; ++run) {
        // Read before the piece is delivered, so a keystroke that comes quickly still counts as
        // new.
        const int before = chunks;
        const auto arrived = Clock::now();
        // The stream's callbacks come on its own thread.
        std::thread([&] { stream->callbacks.on_delta(QStringLiteral("word")); }).join();
        if (!wait_for([&] { return chunks > before; }))
            qFatal("no keystroke");
        std::lock_guard lock(mutex);
        delays.push_back(std::chrono::duration<double, std::milli>(typed_at - arrived).count() - 250.0);
    }
    return delays;
}

std::vector<double> bare_notifications(const QString &path)
{
    std::vector<double> delays;
    for (int run = 0; run < RUNS; ++run) {
        QFileSystemWatcher watcher;
        // Watching the folder works even when the file does not exist yet, which a watch on the
        // file itself would not.
        watcher.addPath(QFileInfo(path).absolutePath());
        bool seen = false;
        QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, [&] { seen = true; });
        Record record = murmex::config::DEFAULT_CONFIG;
        // Alternates between runs, so each save differs from the one before.
        record["theme"] = run % 2 ? "light" : "dark";
        const auto start = Clock::now();
        murmex::config::save_to(record, path);
        wait_for([&] { return seen; });
        delays.push_back(ms_since(start));
    }
    return delays;
}

std::vector<double> theme_reapply_delays(Harness &h)
{
    h.make();
    h.app->start_background_work(true);
    std::vector<double> delays;
    for (int run = 0; run < RUNS; ++run) {
        // Taken before the save, so that a re-application during the write is not missed.
        const int before = h.view.settings_applied;
        const auto start = Clock::now();
        h.write_config(Record { { "theme", run % 2 ? "dark" : "light" } });
        if (!wait_for([&] { return h.view.settings_applied > before; }))
            qFatal("theme not re-applied");
        delays.push_back(ms_since(start));
        // Let the slower poll see the same save, so it does not count towards the next run.
        const auto settle = Clock::now();
        // Longer than the 0.7 s poll and well under wait_for()'s 5 s limit; events keep being
        // handled meanwhile, which a plain sleep would prevent.
        wait_for([&] { return ms_since(settle) > 800; });
    }
    return delays;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    const Figures timer = summarise(timed_wait_overruns());
    const Figures live = summarise(live_delays());
    out << "live: piece to first keystroke beyond the 0.25 s quiet spell: median " << live.median << " ms, worst "
        << live.worst << " ms\n";
    out << "  baseline, overrun of a bare 0.25 s timed wait: median " << timer.median << " ms, worst " << timer.worst
        << " ms\n";

    Harness h;
    // Measured before theme_reapply_delays() starts the background work, so these saves cannot
    // disturb the controller's figures.
    const Figures bare = summarise(bare_notifications(h.dir.filePath("bare.json")));
    const Figures theme = summarise(theme_reapply_delays(h));
    out << "settings: save to re-applied theme: median " << theme.median << " ms, worst " << theme.worst << " ms\n";
    // The lower bound keeps the ratio from dividing by zero.
    out << "  baseline, bare change notification of the same save: median " << bare.median << " ms; ratio "
        << theme.median / std::max(bare.median, 0.001) << "\n";
    // A save falls at a random point of the 700 ms interval, so the mean wait is half of it.
    out << "  (the 0.7 s poll alone would average about 350 ms)\n";
    return 0;
}
