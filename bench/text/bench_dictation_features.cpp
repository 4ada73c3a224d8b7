// Cost of post-processing one Live chunk and one Batch transcript, with and without a user's replacements and
// dictionary; the bare call is the baseline.
#include "text/dictation_features.h"

#include <QElapsedTimer>
#include <cstdio>

int main()
{
    const QString chunk = "um so basically we should new line move the k8s cluster to github before friday";
    QString transcript;
    // The chunk has 79 characters and the spoken command with its spaces 15, so twenty rounds give
    // a transcript of 1880 characters.
    for (int i = 0; i < 20; ++i)
        transcript += chunk + " new paragraph ";
    murmex::text::Replacements replacements;
    QStringList dictionary;
    // These twenty keys do not occur in the text, so they cost a search without a hit; the "k8s"
    // entry added below does match.
    for (int i = 0; i < 20; ++i)
        replacements.append(std::pair(QString("key%1").arg(i), QString("Value %1").arg(i)));
    replacements.append(std::pair(QString("k8s"), QString("kubernetes")));
    for (int i = 0; i < 100; ++i)
        dictionary << QString("Term%1").arg(i);
    dictionary << "Kubernetes"
               << "GitHub";

    // Holds a reference to the text, so both strings must outlive the cases, as they do here.
    struct Case {
        const char *name;
        const QString &text;
        bool settings;
    };
    double baseline = 0;
    std::printf("%-34s %8s %14s\n", "case", "chars", "us per call");
    for (const Case &c :
         { Case { "chunk, no settings (baseline)", chunk, false }, Case { "chunk, settings", chunk, true },
           Case { "transcript, no settings", transcript, false }, Case { "transcript, settings", transcript, true } }) {
        const int calls = 300;
        QElapsedTimer timer;
        timer.start();
        // The conditional arguments create temporaries on each call, with or without settings, so
        // that cost is in all the rows. A total of 6 ms over 300 calls prints as 20 us.
        for (int i = 0; i < calls; ++i)
            murmex::text::process_transcript(c.text, "email", c.settings ? replacements : murmex::text::Replacements {},
                                             c.settings ? dictionary : QStringList {});
        const double us = timer.nsecsElapsed() / 1000.0 / calls;
        // Zero means not yet measured: the first case becomes the baseline, so it must stay first
        // in the list.
        if (baseline == 0)
            baseline = us;
        std::printf("%-34s %8lld %14.1f (x%.1f)\n", c.name, static_cast<long long>(c.text.size()), us, us / baseline);
    }
    return 0;
}
