// Writes dictations through the history store until it is killed: begin, a raw text, then the outcome, each
// step its own write. Prints one line per finished dictation.
#include "history/history_store.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

using namespace murmex::history;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    HistoryStore store(QString::fromLocal8Bit(argv[1]));
    int n = 0;
    std::function<void()> next;
    next = [&] {
        ++n;
        const QString word = QString::number(n);
        const auto ticket = store.begin({ "batch", "mic", "app " + word, {} });
        store.change(ticket, { .duration_ms = n, .raw_text = "raw " + word });
        store.finish(ticket, Status::delivered, { .text = ("text " + word).repeated(50) });
        store.settle(&app, [&](bool) {
            std::printf("%d\n", n);
            std::fflush(stdout);
            QTimer::singleShot(0, &app, next);
        });
        // Steps of the next dictation queue up behind this one, so a kill lands in the middle of some.
        store.begin({ "batch", "mic", "open " + word, {} });
    };
    QTimer::singleShot(0, &app, next);
    return app.exec();
}
