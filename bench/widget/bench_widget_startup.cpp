// Prints the widget's start-up time (process start to the first frame showing "Ready") beside a bare Qt Quick window
// started the same way in the same run, then the widget's resident memory and CPU use while idle.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace
{

// Both programs start with this same environment, so settings inherited from the shell weigh
// equally on each. The folder belongs to the caller and has to outlive the process started with
// it.
QProcessEnvironment environment(const QTemporaryDir &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", home.path());
    env.insert("MURMEX_CONFIG_DIR", home.path());
    env.insert("MURMEX_FIRST_FRAME_REPORT", "1");
    return env;
}

// Milliseconds from the start request to the reported first frame; -1 when none came.
double first_frame_ms(QProcess &process, const QString &program, const QProcessEnvironment &env)
{
    // The printed stamp is wall-clock time since the epoch, so the start is taken from that clock
    // too; a monotonic clock could not be subtracted across processes. The separate elapsed timer
    // only bounds the wait to 30 s.
    process.setProcessEnvironment(env);
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    process.start(program, {});
    QElapsedTimer waited;
    waited.start();
    QByteArray output;
    while (waited.elapsed() < 30000 && !output.contains('\n')) {
        process.waitForReadyRead(100);
        output += process.readAllStandardOutput();
    }
    const int at = output.indexOf("first-frame-ms ");
    if (at < 0)
        return -1;
    // The label with its trailing blank is 15 characters long, so the number begins at at + 15. A
    // stamp of 1000420 against a start of 1000000 gives 420 ms. The process is left running for
    // the caller to stop.
    return output.mid(at + 15).trimmed().split('\n').first().toLongLong() - started;
}

// Asks politely first and kills only after 5 s. The last wait matters because a QProcess can be
// started again only once its previous program has ended, and main reuses one object for both
// programs.
void stop(QProcess &process)
{
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished(5000);
}

// Takes its own copy, so sorting leaves the caller's order alone. An even count yields the upper
// middle value: index 2 of four.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

// Reads a line such as "VmRSS: 51200 kB" and returns 51200; -1 means the process is gone or the
// line is absent.
long long rss_kib(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// User plus kernel time since the process began, turned from clock ticks into seconds. Only the
// difference of two readings says anything about idle use.
double cpu_seconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which may hold blanks: utime and stime are the 12th and 13th of them.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / sysconf(_SC_CLK_TCK);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    // Unset, non-numeric, zero and negative values all fall back to 5.
    const int runs
        = qEnvironmentVariableIntValue("MURMEX_BENCH_RUNS") > 0 ? qEnvironmentVariableIntValue("MURMEX_BENCH_RUNS") : 5;
    std::vector<double> widget, bare;
    // The two programs alternate within each run, so a slow spell of the machine touches both
    // medians. Each run has a fresh folder, so nothing saved there carries over.
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir home;
        QProcess process;
        bare.push_back(first_frame_ms(process, MURMEX_BARE_WINDOW, environment(home)));
        stop(process);
        widget.push_back(first_frame_ms(process, MURMEX_PROGRAM, environment(home)));
        stop(process);
    }
    const double widget_ms = median(widget), bare_ms = median(bare);
    std::printf("widget start-up to first frame showing Ready: median %.0f ms over %d runs\n", widget_ms, runs);
    std::printf("bare Qt Quick window, same start:            median %.0f ms (widget/bare %.2f)\n", bare_ms,
                bare_ms > 0 ? widget_ms / bare_ms : 0.0);

    QTemporaryDir home;
    QProcess process;
    // The result is dropped here: the call serves to start the widget and wait for its frame. The
    // following 10 s keep start-up work out of the CPU reading.
    first_frame_ms(process, MURMEX_PROGRAM, environment(home));
    QThread::sleep(10);
    const double cpu_before = cpu_seconds(process.processId());
    QThread::sleep(10);
    const double cpu_after = cpu_seconds(process.processId());
    // CPU seconds over a 10 s span, as a percentage, are seconds / 10 * 100, hence the factor 10:
    // 0.05 s of CPU time prints as 0.50 %.
    std::printf("widget idle after 10 s: RSS %lld KiB, CPU %.2f %% of one core over the next 10 s\n",
                rss_kib(process.processId()), (cpu_after - cpu_before) * 10.0);
    stop(process);
    return 0;
}
