// Peak memory while downloading update packages from the fake web service: it must not grow with the size.
#include "fakes/fake_web_service.h"
#include "service/update_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <thread>

using murmex::fakes::FakeAnswer;
using murmex::fakes::FakeWebService;

namespace
{

// Kilobytes from a line of /proc/self/status, such as "VmHWM:".
long long status_kb(const QByteArray &key)
{
    // The key includes its colon. For a line "VmHWM:  1234 kB" the rest is trimmed to "1234 kB"
    // and the first word gives 1234. A missing line or an unreadable file gives -1.
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').front().toLongLong();
    }
    return -1;
}

// Restarts the high-water mark at the current resident size.
void reset_peak()
{
    // Linux resets VmHWM when 5 is written here. The buffered write goes out when the file closes
    // at the end of this function, before the caller reads its starting size. If the file cannot
    // be opened, the mark keeps the peak of earlier work.
    QFile clear("/proc/self/clear_refs");
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Growth is the high-water mark after the download minus the resident size just before it, so it
// includes what the fake service uses in this same process.
struct Run {
    long long peak_growth_kb;
    double seconds;
};

// The path holds the size, so each size has an answer of its own. The hash and length in the
// update info come from the same size and must go on describing the body that the answer serves.
Run download(FakeWebService &service, qint64 size, const QString &folder)
{
    const QString path = QStringLiteral("/files/package-%1.bin").arg(size);
    FakeAnswer package;
    package.content_type = "application/octet-stream";
    package.generated_size = size;
    service.set_answer(path, package);
    murmex::service::UpdateInfo info;
    info.latest_version = "9.9.9";
    info.download_url = service.base_url() + path;
    info.sha256 = QString::fromLatin1(FakeWebService::generated_sha256(size));
    info.package_name = QStringLiteral("package.bin");
    info.package_size = size;

    // Reset and starting size come after all set-up, so computing the package's hash does not
    // count towards the growth or the time.
    reset_peak();
    const long long before = status_kb("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    QString saved;
    // This thread blocks in join(), so the download has to finish without its event loop. The join
    // also makes it correct to read the saved path afterwards without a lock.
    std::thread worker([&] { saved = murmex::service::download_update_asset(info, folder); });
    worker.join();
    const Run run { status_kb("VmHWM:") - before, timer.nsecsElapsed() / 1e9 };
    QFile::remove(saved);
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir folder;
    FakeWebService service;
    if (!folder.isValid() || !service.start()) {
        out << "cannot set up the fake web service\n";
        return 1;
    }
    // 1,048,576 and 104,857,600 bytes, a hundredfold step. A fixed cost shows up as a shrinking
    // share: 512 KB of growth is 50 % of the small package but 0.5 % of the large one.
    const qint64 baseline_size = 1 << 20;
    const qint64 large_size = 100LL << 20;
    download(service, baseline_size, folder.path()); // warms up the network stack
    // The small package runs first, so memory the large one leaves behind cannot raise this
    // starting size.
    const Run baseline = download(service, baseline_size, folder.path());
    const Run large = download(service, large_size, folder.path());
    out << "update download, peak resident growth (fake service in-process, streamed body)\n";
    out << QStringLiteral("  1 MB package:   %1 KB peak growth, %2 s\n")
               .arg(baseline.peak_growth_kb)
               .arg(baseline.seconds, 0, 'f', 2);
    out << QStringLiteral("  100 MB package: %1 KB peak growth, %2 s (%3 MB/s)\n")
               .arg(large.peak_growth_kb)
               .arg(large.seconds, 0, 'f', 2)
               .arg(100.0 / large.seconds, 0, 'f', 1);
    // Flat means the growth stays far below the package size, not proportional to it.
    out << QStringLiteral("  peak growth as a share of the package: 1 MB %1 %, 100 MB %2 %\n")
               .arg(100.0 * baseline.peak_growth_kb / (baseline_size / 1024.0), 0, 'f', 2)
               .arg(100.0 * large.peak_growth_kb / (large_size / 1024.0), 0, 'f', 2);
    return 0;
}
