// Types into a real Qt text field and prints, per text and interval, the runs that arrived exactly and the time
// spent per character beyond the requested interval. ASCII text needs no keymap change and is the baseline.
#include "platform/typing_backend.h"
#include "text/output_handler.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTest>
#include <atomic>
#include <cstdio>
#include <thread>

namespace
{

// Plain text format makes the `text` property return just the characters, so it can be compared
// with what was typed.
const QByteArray TARGET_QML = R"(
import QtQuick
Window {
    width: 640; height: 480; visible: true; title: "murmex typing bench"
    TextEdit { objectName: "field"; anchors.fill: parent; focus: true; textFormat: TextEdit.PlainText }
}
)";

// The fixed seed gives the same text in each run of the program, which keeps figures comparable.
// `length` counts pool entries, each a single code point in the pools main passes.
QString text_from(const QStringList &pool, int length)
{
    QRandomGenerator random(7);
    QString text;
    for (int i = 0; i < length; ++i)
        text += pool.at(random.bounded(pool.size()));
    return text;
}

struct Result {
    int exact = 0;
    int runs = 0;
    double overhead_ms = 0;
};

// Types on a worker thread, because this thread has to run the event loop for the field to receive
// the keys. `text` must not be empty and `runs` must be above 0, as both end up as divisors.
Result measure(QQuickItem *field, const QString &text, double interval, int runs)
{
    // Code points, not UTF-16 units: an emoji is one character here but takes two units in a
    // QString.
    const qsizetype characters = text.toUcs4().size();
    Result result;
    double overhead_total = 0;
    for (int run = 0; run < runs; ++run) {
        field->setProperty("text", QString());
        std::atomic<bool> finished { false };
        qint64 elapsed_ms = 0;
        std::thread worker([&] {
            QElapsedTimer timer;
            timer.start();
            murmex::text::type_text(murmex::platform::session_typing_backend(), text, interval);
            // Needs no lock: it is read after join().
            elapsed_ms = timer.elapsed();
            finished = true;
        });
        const bool ended = QTest::qWaitFor([&] { return finished.load(); }, 600000);
        worker.join();
        // Keys may still be queued when the typing call returns, so the field gets up to three
        // more seconds to match.
        result.exact += ended && QTest::qWaitFor([&] { return field->property("text").toString() == text; }, 3000);
        // For 300 characters at 0.01 s the requested time is 3000 ms; a run of 3600 ms gives (3600
        // - 3000) / 300 = 2 ms per character.
        overhead_total += (elapsed_ms - characters * interval * 1000.0) / characters;
        ++result.runs;
    }
    result.overhead_ms = overhead_total / runs;
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(TARGET_QML);
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    if (!window)
        return 1;
    auto *field = window->findChild<QQuickItem *>("field");
    window->requestActivate();
    // Keys go to whichever window has the focus, so typing must not start before this one has it.
    if (!QTest::qWaitForWindowActive(window))
        return 1;

    const QString ascii = text_from({ "a", "Z", "7", "!", " ", "q", "~", "\n", "\t" }, 300);
    const QString mixed
        = text_from({ "a",  "Z",  "7",  "!", " ", "é", "ß",  "ñ",  "€", "中", "文", "😀",  "\n", "\t", "Ж",
                      "λ",  "ü",  "ç",  "å", "ø", "ł", "あ", "한", "🎉", "日", "本", "語", "字", "你", "好",
                      "世", "界", "漢", "Ω", "∑", "→", "✓",  "©",  "ä", "ö",  "ê",  "î",  "ú",  "ő",  "ț" },
                    300);
    std::printf("%-28s %8s %12s %26s\n", "text", "interval", "exact/runs", "overhead per char (ms)");
    struct Case {
        const char *name;
        const QString &text;
        double interval;
        int runs;
    };
    double baseline = 0;
    // The ASCII case has to stay first, since the first result becomes the baseline for the
    // ratios.
    for (const Case &c : { Case { "ascii 300 (baseline)", ascii, 0.01, 10 }, Case { "mixed 300", mixed, 0.01, 10 },
                           Case { "mixed 300", mixed, 0.03, 3 } }) {
        const Result r = measure(field, c.text, c.interval, c.runs);
        if (baseline == 0)
            baseline = r.overhead_ms;
        std::printf("%-28s %7.2fs %8d/%-3d %14.3f (x%.2f of baseline)\n", c.name, c.interval, r.exact, r.runs,
                    r.overhead_ms, baseline > 0 ? r.overhead_ms / baseline : 0.0);
    }
    return 0;
}
