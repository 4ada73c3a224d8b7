// Prints how long the polish step takes from a transcript to its result against the fake speech service on
// 127.0.0.1, beside a bare chat request as the baseline, and how late the result comes at worst: when the service
// never answers, or streams too slowly to finish before the deadline.
#include "speech/polisher.h"
#include "support/speech_service_thread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <algorithm>
#include <cstdio>
#include <optional>

using murmex::fakes::FakeChatCompletions;
using murmex::fakes::FakeSpeechService;
using murmex::speech::PolishRequest;
using murmex::speech::PolishResult;
using Clock = std::chrono::steady_clock;

namespace
{

// Used for both the bare requests and the polish runs, so their medians rest on equally many
// samples.
constexpr int RUNS = 30;
const QString DICTATION = QStringLiteral("um so I think we should uh meet on Tuesday at ten to plan the Murmex "
                                         "release\nand then look at the PipeWire capture work");

// The steady clock is not moved by changes to the system time, and the result keeps fractions of a
// millisecond.
double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Needs at least one value. With 30 sorted values the median is index 15 and p95 is 30 * 95 / 100
// = 28, the second largest.
void print_spread(const char *what, std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::printf("%-46s median %8.2f ms  p95 %8.2f ms  max %8.2f ms  (n=%zu)\n", what, values[values.size() / 2],
                values[values.size() * 95 / 100], values.back(), values.size());
}

// Gives 0 for an empty list, which the check before the ratio in main() also catches.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

PolishRequest request()
{
    PolishRequest made;
    made.raw = DICTATION;
    made.unpolished = DICTATION;
    made.style = murmex::config::Polish::clean;
    made.api_key = QStringLiteral("test-key");
    made.dictionary = { QStringLiteral("Murmex"), QStringLiteral("PipeWire") };
    // Stamped last, so filling in the request costs nothing in the figures. The deadline is
    // counted from the transcript, so each run needs a fresh request; an old stamp would have used
    // up part of it.
    made.transcript_arrived = Clock::now();
    return made;
}

// The same request body by hand, answered in one piece: what any client pays on this machine.
std::vector<double> bare_request_ms(const QString &url)
{
    std::vector<double> times;
    // Shared by all the requests, so Qt can keep the connection open and later ones need not
    // connect again.
    QNetworkAccessManager network;
    const QByteArray body = R"({"model":"mistral-small-latest","temperature":0,"stream":false,"messages":[)"
                            R"({"role":"system","content":"Fix it."},{"role":"user","content":"hello there"}]})";
    for (int i = 0; i < RUNS; ++i) {
        QNetworkRequest request { QUrl(url + "/v1/chat/completions") };
        request.setRawHeader("Authorization", "Bearer test-key");
        request.setRawHeader("Content-Type", "application/json");
        const auto start = Clock::now();
        std::unique_ptr<QNetworkReply> reply(network.post(request, body));
        QEventLoop loop;
        // Connected before the check below. A reply that has already finished would not send the
        // signal again, and waiting for it would hang.
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        // Takes the body before the clock stops, so the figure covers the full answer.
        reply->readAll();
        times.push_back(ms_since(start));
    }
    return times;
}

// From the transcript's arrival to the result on this (the UI) thread, through the worker and the post.
double polish_ms(PolishResult *out = nullptr)
{
    // These locals must outlive the callback, which holds references to them. They do, because the
    // function stays in the loop until the callback quits it.
    QObject context;
    std::optional<PolishResult> result;
    PolishRequest made = request();
    const auto start = made.transcript_arrived;
    QEventLoop loop;
    // The result has to arrive through this thread's event loop: a quit() made before exec()
    // starts would have no effect, and the wait would not end.
    murmex::speech::polish_in_background(&context, made, [&](PolishResult done) {
        result = done;
        loop.quit();
    });
    loop.exec();
    const double elapsed = ms_since(start);
    // The optional is filled by then, since the callback sets it before it ends the loop.
    if (out)
        *out = *result;
    return elapsed;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    murmex::test_support::SpeechServiceThread service;
    // Set once the service can tell its address and before the first polish request. The bare
    // requests get the same address as an argument.
    qputenv("MURMEX_SPEECH_API_URL", service.url().toUtf8());
    // Sets answer and interval in one with() call, so both change together. The setting holds for
    // later requests until the next call.
    const auto script = [&](FakeChatCompletions::Answer answer, int interval) {
        service.with([&](FakeSpeechService &fake) {
            fake.chat.answer = answer;
            fake.chat.chunk_interval_ms = interval;
            return 0;
        });
    };
    std::printf("Polish, a dictation of %lld characters, fake service on 127.0.0.1 answering at once\n",
                static_cast<long long>(DICTATION.size()));
    // Runs before the first script() call, so it meets the fake's initial answer; moving a
    // script() call above it could change the baseline.
    const std::vector<double> baseline = bare_request_ms(service.url());
    std::vector<double> polished;
    script(FakeChatCompletions::Answer::reply, 0);
    PolishResult sample;
    // Each run overwrites the sample, so the "result used" printed below is that of the last run.
    for (int i = 0; i < RUNS; ++i)
        polished.push_back(polish_ms(&sample));
    print_spread("baseline: bare chat request, one piece", baseline);
    print_spread("transcript -> polished result (streamed)", polished);
    // The guard avoids dividing by zero. Medians of 2 ms and 5 ms would print 2.5x.
    if (median(baseline) > 0)
        std::printf("%-46s %.1fx  (result used: %s)\n", "ratio of medians (polish / baseline)",
                    median(polished) / median(baseline), sample.used ? "yes" : "no");

    std::printf("\nWorst case: the result against the deadline of %lld ms after the transcript\n",
                static_cast<long long>(murmex::speech::POLISH_DEADLINE.count()));
    // One run is enough here, as the deadline sets the time. The bench has no timeout of its own:
    // it goes on only when the polish step reports back, and the notice printed beside the time is
    // the one that step returned.
    script(FakeChatCompletions::Answer::silent, 0);
    const double silent = polish_ms(&sample);
    std::printf("%-46s %8.1f ms  (%s)\n", "service never answers", silent, qPrintable(sample.notice));
    // The pieces do arrive, but 400 ms apart: ten of them would already take about 4 seconds. This
    // tests a limit on the whole answer, where a limit on silence alone would keep being renewed.
    script(FakeChatCompletions::Answer::reply, 400);
    const double slow = polish_ms(&sample);
    std::printf("%-46s %8.1f ms  (%s)\n", "stream of 400 ms pieces outlasts the deadline", slow,
                qPrintable(sample.notice));
    return 0;
}
