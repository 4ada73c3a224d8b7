// What keeping every dictation costs. The UI thread only hands its writes over, so its share is timed per call; the
// worker's share is the time until a dictation's five writes are on disk. At Stop a kept take is flushed and its
// upload file made from disk, timed for a 60-second take. Last, the size of history.sqlite3 (with its write-ahead
// log folded in) after 1,000 dictations of a paragraph each.
#include "audio/kept_recording.h"
#include "audio/recording_file_writer.h"
#include "history/history_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace history = murmex::history;
namespace audio = murmex::audio;

namespace
{

constexpr int DICTATIONS = 1000;
constexpr int RATE = 16000;
constexpr int TAKE_SECONDS = 60;
constexpr int TAKES = 7;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void settle(history::HistoryStore &store, QObject &context)
{
    QEventLoop loop;
    store.settle(&context, [&loop](bool) { loop.quit(); });
    loop.exec();
}

QString paragraph(int n)
{
    return QStringLiteral("Dictation %1: please send the quarterly report to the whole team by Friday, and copy "
                          "the finance office, so that they can check the figures before the meeting next week.")
        .arg(n);
}

// One dictation's writes in the order a Batch session makes them; returns the UI thread's time per call in µs.
std::vector<double> one_dictation(history::HistoryStore &store, int n, const QString &audio)
{
    std::vector<double> calls;
    QElapsedTimer timer;
    timer.start();
    const auto ticket = store.begin({ QStringLiteral("batch"), QStringLiteral("mic"), QStringLiteral("gedit"), audio });
    calls.push_back(timer.nsecsElapsed() / 1000.0);
    timer.restart();
    store.change(ticket, { .duration_ms = 4200 });
    calls.push_back(timer.nsecsElapsed() / 1000.0);
    timer.restart();
    store.change(ticket, { .raw_text = paragraph(n) });
    calls.push_back(timer.nsecsElapsed() / 1000.0);
    timer.restart();
    store.change(ticket, { .text = paragraph(n) });
    calls.push_back(timer.nsecsElapsed() / 1000.0);
    timer.restart();
    store.finish(ticket, history::Status::delivered, { .audio_path = QString() });
    calls.push_back(timer.nsecsElapsed() / 1000.0);
    return calls;
}

QString kept_take(const QString &folder, std::vector<double> &closes)
{
    audio::RecordingFileWriter writer(RATE, 1);
    writer.open(folder);
    const std::size_t block = 1600;
    for (std::size_t frame = 0; frame < std::size_t(RATE) * TAKE_SECONDS; frame += block) {
        audio::AudioBuffer buffer { std::vector<float>(block), 1 };
        for (std::size_t i = 0; i < block; ++i)
            buffer.samples[i] = 0.3f * float(std::sin(double(frame + i) * 0.05));
        writer.append(buffer);
    }
    // What stays for Stop is the last flush and the header.
    QElapsedTimer timer;
    timer.start();
    const QString path = writer.finish();
    closes.push_back(timer.nsecsElapsed() / 1e6);
    return path;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QObject context;
    auto owned = std::make_unique<history::HistoryStore>(dir.path());
    history::HistoryStore &store = *owned;
    store.set_retention({ true, 0, 0 });
    settle(store, context);

    std::vector<double> ui_calls;
    std::vector<double> worker;
    for (int n = 0; n < DICTATIONS; ++n) {
        // Every 50th dictation is timed alone, on a worker with nothing else to do.
        const bool alone = n % 50 == 0;
        if (alone)
            settle(store, context);
        QElapsedTimer timer;
        timer.start();
        const auto calls = one_dictation(store, n, QString());
        ui_calls.insert(ui_calls.end(), calls.begin(), calls.end());
        if (alone) {
            settle(store, context);
            worker.push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    settle(store, context);
    std::printf("history writes, %d dictations of five writes each\n", DICTATIONS);
    std::printf("  UI thread per call, median           %8.2f us (max %.2f us)\n", median(ui_calls),
                *std::max_element(ui_calls.begin(), ui_calls.end()));
    std::printf("  one dictation's writes on disk, med. %8.2f ms\n", median(worker));

    std::printf("at Stop, a %d-second take kept on disk, median of %d\n", TAKE_SECONDS, TAKES);
    std::vector<double> uploads;
    std::vector<double> closes;
    for (int i = 0; i < TAKES; ++i) {
        const QString kept = kept_take(dir.path(), closes);
        QElapsedTimer timer;
        timer.start();
        const QString upload = audio::upload_file_from_recording(kept, true);
        uploads.push_back(timer.nsecsElapsed() / 1e6);
        QFile::remove(upload);
        QFile::remove(kept);
    }
    std::printf("  kept take's last flush and close     %8.2f ms\n", median(closes));
    std::printf("  upload file from the kept take       %8.2f ms\n", median(uploads));

    // Closing folds the write-ahead log into the file.
    const QString path = store.path();
    owned.reset();
    const qint64 size = QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
    std::printf("history.sqlite3 after %d dictations: %.1f KB, %.2f KB per dictation\n", DICTATIONS, size / 1024.0,
                size / 1024.0 / DICTATIONS);
    return 0;
}
