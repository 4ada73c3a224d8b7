// Types into a native Wayland window through the compositor's virtual keyboard (a headless sway) and prints, per
// text, the runs that arrived exactly and the time per character. ASCII is the baseline: every text uploads its
// own keymap, so the difference is what characters beyond the layout cost.
#include "platform/typing_backend.h"
#include "wayland/sway_session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace
{

// The fixed seed makes the same pool and length give the same text on each start of the bench.
// Length counts pool entries, not QChars: an emoji entry adds two UTF-16 units. The pool must not
// be empty.
QString text_from(const QStringList &pool, int length)
{
    QRandomGenerator random(11);
    QString text;
    for (int i = 0; i < length; ++i)
        text += pool.at(random.bounded(pool.size()));
    return text;
}

// A file that is missing or cannot be opened reads as empty text, so a caller polling for the
// target's output simply keeps waiting.
QString read_file(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Tests the condition before the clock, so it is checked at least once even with a timeout of 0.
// The wait can overrun the timeout by one sleep plus the time the check itself takes. It sleeps
// without running an event loop, so the condition must not depend on events of this thread.
bool wait_for(const std::function<bool()> &done, int timeout_ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout_ms)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// The time stays 0 when no run got as far as typing.
struct Result {
    int exact = 0;
    double ms_per_character = 0;
};

// One fresh target window per run, so each run starts from an empty field.
Result measure(murmex::wayland_test::SwaySession &sway, const QString &text, int runs)
{
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("target.txt"));
    // Counts code points, so 🙂 is one character here although it takes two QChars. That matches
    // the UTF-32 text handed to the backend.
    const qsizetype characters = text.toUcs4().size();
    Result result;
    QList<double> per_character;
    for (int run = 0; run < runs; ++run) {
        QProcess target;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Makes Qt in the target use Wayland even if the inherited environment selects another
        // platform.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        target.setProcessEnvironment(environment);
        target.start(QStringLiteral(MURMEX_TARGET_WINDOW), { output, QStringLiteral("bench target") });
        // The keys go to whichever window has the focus, so typing must wait for the target. A run
        // that times out adds neither a time nor an exact count, yet still counts in the printed
        // total, as in 4/5. Leaving the iteration destroys the QProcess, which kills the target.
        if (!wait_for([&] { return sway.focused_window() == QLatin1String("bench target"); }, 20000))
            continue;
        QElapsedTimer timer;
        timer.start();
        if (!murmex::platform::session_typing_backend().type(text.toStdU32String(), 0.0))
            std::fprintf(stderr, "bench_wayland_typing: typing refused\n");
        // Covers the type() call alone, not the text's arrival in the window: 600 ms for 300
        // characters gives 2 ms each.
        per_character << double(timer.nsecsElapsed()) / 1e6 / double(characters);
        // The whole text must match; one lost or swapped character makes the run inexact.
        if (wait_for([&] { return read_file(output) == text; }, 5000))
            ++result.exact;
        // Waits for the old window to go, so that it does not hold the focus or the output file
        // when the next run starts.
        target.terminate();
        target.waitForFinished(5000);
    }
    std::sort(per_character.begin(), per_character.end());
    if (!per_character.isEmpty())
        result.ms_per_character = per_character.at(per_character.size() / 2);
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    // Unset, zero, negative and non-numeric values all fall back to 5 runs.
    const int runs
        = qEnvironmentVariableIntValue("MURMEX_BENCH_RUNS") > 0 ? qEnvironmentVariableIntValue("MURMEX_BENCH_RUNS") : 5;
    murmex::wayland_test::SwaySession sway;
    if (!sway.error().isEmpty()) {
        std::fprintf(stderr, "bench_wayland_typing: %s\n", qPrintable(sway.error()));
        return 1;
    }
    sway.enter();
    QStringList ascii_pool;
    // One QChar per entry is enough for ASCII. The mixed pool below is made of strings because 🙂
    // does not fit in one.
    for (const QChar c : QStringLiteral("abcdefghijklmnopqrstuvwxyz ABCDEFGHIJ.,;:!?0123456789"))
        ascii_pool << QString(c);
    const QString ascii = text_from(ascii_pool, 300);
    const QString mixed = text_from(
        { "a", "b", "c", "e", " ", "é", "ß", "€", "ü", "漢", "字", "🙂", "\n", "\t", ",", "Q", "x", "ñ", "ç", "—" },
        300);
    std::printf("| text (300 characters, no pause) | exact runs | median ms per character |\n|---|---|---|\n");
    for (const auto &[name, text] : { std::pair { "ASCII (baseline)", ascii }, std::pair { "mixed", mixed } }) {
        const Result result = measure(sway, text, runs);
        std::printf("| %s | %d/%d | %.3f |\n", name, result.exact, runs, result.ms_per_character);
        // Shows each row as soon as it is measured, even when the output goes to a pipe.
        std::fflush(stdout);
    }
    return 0;
}
