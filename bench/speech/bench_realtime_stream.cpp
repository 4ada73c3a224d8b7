// Prints how long a captured chunk takes to reach the speech service as a frame, against a bare WebSocket
// sending the same frames, and how long stop takes when the service answers at once, late, or never.
#include "speech/realtime_transcriber.h"
#include "support/speech_service_thread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <thread>

using murmex::fakes::FakeSpeechService;
using murmex::platform::AudioCaptureStream;
using murmex::platform::AudioDevice;
using murmex::speech::RealtimeTranscriber;
using murmex::test_support::SpeechServiceThread;
using Clock = std::chrono::steady_clock;

namespace
{

// The capture runs at real pace, so 40 chunks of 120 ms take just under five seconds to collect; a
// higher count must still fit in the 20 seconds that wait_until allows.
constexpr int CHUNKS = 40;
constexpr int SAMPLE_RATE = 16000;
constexpr int CHUNK_MS = 120;

// A loopback device that delivers a loud tone at the pace of real audio and notes when each chunk was captured.
class TimedLayer : public murmex::platform::SystemAudioLayer
{
public:
    // Guards `captured`, which read() fills while the benchmark thread may look at it.
    std::mutex mutex;
    // Entry i is the moment chunk i was ready. chunk_to_frame_ms pairs it by index with the
    // service's arrival times, so the figures rely on one frame per chunk, in order.
    std::vector<Clock::time_point> captured;

    std::optional<AudioDevice> default_output() override { return std::nullopt; }
    std::optional<AudioDevice> capture_device_for(const std::string &, bool) override { return std::nullopt; }
    std::vector<AudioDevice> capture_devices(bool) override { return { { "Monitor of Speaker", "speaker.monitor" } }; }
    std::vector<AudioDevice> output_devices() override { return {}; }
    std::unique_ptr<AudioCaptureStream> open(const AudioDevice &, int, int channels) override
    {
        class Stream : public AudioCaptureStream
        {
        public:
            Stream(TimedLayer &layer, int channels)
                : _layer(layer)
                , _channels(channels)
            {
            }
            // Sleeps until the planned time, then fills the chunk. The pace is CHUNK_MS whatever
            // `frames` is, so the audio is real time when the caller asks for 16000 * 120 / 1000 =
            // 1920 frames.
            std::vector<float> read(std::size_t frames) override
            {
                std::this_thread::sleep_until(_next);
                // The next time is counted from the planned one, not from now: a late read
                // shortens the following sleep and the delay doesn't add up over the run.
                _next += std::chrono::milliseconds(CHUNK_MS);
                std::vector<float> samples(frames * std::size_t(_channels));
                // Dividing by the channel count gives both channels of a frame the same value: in
                // stereo, samples 38 and 39 are frame 19 (0.5) and samples 40 and 41 are frame 20
                // (-0.5). A period of 40 frames at 16000 Hz is a 400 Hz square wave.
                for (std::size_t i = 0; i < samples.size(); ++i)
                    samples[i] = (i / std::size_t(_channels)) % 40 < 20 ? 0.5f : -0.5f;
                std::lock_guard guard(_layer.mutex);
                // Taken after the samples are built and the lock is held, so neither counts as
                // latency.
                _layer.captured.push_back(Clock::now());
                return samples;
            }
            int channels() const override { return _channels; }

        private:
            // A plain reference: the layer has to outlive the streams it opened.
            TimedLayer &_layer;
            int _channels;
            Clock::time_point _next = Clock::now();
        };
        return std::make_unique<Stream>(*this, channels);
    }
};

// Polls the condition while running this thread's event loop, which the bare socket needs to send
// and receive. A timeout isn't reported; the callers go on with whatever has arrived.
void wait_until(const std::function<bool()> &condition, int timeout_ms = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < timeout_ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void print_spread(const char *what, std::vector<double> values)
{
    if (values.empty()) {
        std::printf("%-44s no samples\n", what);
        return;
    }
    std::sort(values.begin(), values.end());
    // With 40 values the median is index 20, the upper of the two middle ones, and p95 is index
    // 38. Integer division keeps both below the size, down to a single value.
    std::printf("%-44s median %7.3f ms  p95 %7.3f ms  max %7.3f ms  (n=%zu)\n", what, values[values.size() / 2],
                values[values.size() * 95 / 100], values.back(), values.size());
}

// Returns 0 for no samples, which main takes as the sign to leave out the ratio.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

std::vector<double> chunk_to_frame_ms()
{
    SpeechServiceThread service;
    // Set before the transcriber is built, and again in each run, because the address belongs to
    // the service just started.
    qputenv("MURMEX_SPEECH_API_URL", service.url().toUtf8());
    auto layer = std::make_shared<TimedLayer>();
    RealtimeTranscriber transcriber("test-key", murmex::speech::REALTIME_MODEL, SAMPLE_RATE, CHUNK_MS, "system");
    transcriber.use_system_audio_layer(layer);
    transcriber.start();
    wait_until(
        [&] { return service.with([](FakeSpeechService &fake) { return fake.append_arrivals.size(); }) >= CHUNKS; });
    transcriber.stop();
    const auto arrivals = service.with([](FakeSpeechService &fake) { return fake.append_arrivals; });
    std::lock_guard guard(layer->mutex);
    std::vector<double> latencies;
    // A chunk captured around the stop may have no frame at the service, so the shorter list sets
    // the count.
    for (std::size_t i = 0; i < std::min(arrivals.size(), layer->captured.size()); ++i)
        latencies.push_back(std::chrono::duration<double, std::milli>(arrivals[i] - layer->captured[i]).count());
    return latencies;
}

// The same frames from a plain socket on this thread: the floor set by the loopback WebSocket and the fake.
std::vector<double> bare_socket_ms()
{
    SpeechServiceThread service;
    QWebSocket socket;
    QNetworkRequest request(QUrl(service.url().replace("http:", "ws:")
                                 + "/v1/audio/transcriptions/realtime?model=voxtral-mini-transcribe-realtime-2602"));
    request.setRawHeader("Authorization", "Bearer test-key");
    // A plain bool is enough: the socket lives on this thread, so its signal fires inside
    // wait_until.
    bool created = false;
    QObject::connect(&socket, &QWebSocket::textMessageReceived,
                     [&](const QString &text) { created = created || text.contains("session.created"); });
    socket.open(request);
    wait_until([&] { return created; });
    // 16000 * 120 / 1000 = 1920 samples of two bytes make 3840 bytes, or 5120 characters in
    // base64, the size of one mono 16-bit chunk.
    const QByteArray pcm(SAMPLE_RATE * CHUNK_MS / 1000 * 2, '\x40');
    const QString frame
        = QStringLiteral(R"({"type":"input_audio.append","audio":"%1"})").arg(QString::fromLatin1(pcm.toBase64()));
    std::vector<Clock::time_point> sent;
    for (int i = 0; i < CHUNKS; ++i) {
        sent.push_back(Clock::now());
        socket.sendTextMessage(frame);
        const std::size_t expected = sent.size();
        // The next frame waits until this one has arrived, so no frame queues behind another. The
        // polling here doesn't blur the result, since the latency uses the service's own arrival
        // time.
        wait_until([&] {
            return service.with([](FakeSpeechService &fake) { return fake.append_arrivals.size(); }) >= expected;
        });
    }
    const auto arrivals = service.with([](FakeSpeechService &fake) { return fake.append_arrivals; });
    std::vector<double> latencies;
    for (std::size_t i = 0; i < std::min(arrivals.size(), sent.size()); ++i)
        latencies.push_back(std::chrono::duration<double, std::milli>(arrivals[i] - sent[i]).count());
    return latencies;
}

// How long stop() blocks and when on_done arrives, with the service's last text delayed by `done_delay_ms`.
std::pair<double, double> stop_drain_ms(int done_delay_ms)
{
    SpeechServiceThread service;
    qputenv("MURMEX_SPEECH_API_URL", service.url().toUtf8());
    service.with([done_delay_ms](FakeSpeechService &fake) {
        fake.done_delay_ms = done_delay_ms;
        return 0;
    });
    // Declared before the transcriber, as is `done_at`, so both still exist if the callback runs
    // while the transcriber is being destroyed.
    std::mutex mutex;
    // The epoch value means that on_done hasn't come yet.
    Clock::time_point done_at {};
    RealtimeTranscriber transcriber("test-key", murmex::speech::REALTIME_MODEL, SAMPLE_RATE, CHUNK_MS, "system",
                                    nullptr, nullptr, [&](murmex::speech::RunEnd) {
                                        std::lock_guard guard(mutex);
                                        done_at = Clock::now();
                                    });
    transcriber.use_system_audio_layer(std::make_shared<TimedLayer>());
    transcriber.start();
    // Lets three loud chunks get through first, so that stop() meets a stream that is already
    // carrying speech.
    wait_until([&] { return service.with([](FakeSpeechService &fake) { return fake.loud_chunks; }) >= 3; });
    const auto start = Clock::now();
    transcriber.stop();
    const auto returned = Clock::now();
    // The lock is held just for the check and released while events run, so the callback can take
    // it.
    wait_until([&] {
        std::lock_guard guard(mutex);
        return done_at != Clock::time_point {};
    });
    // Destroyed before the transcriber, as the later local, so the transcriber's destructor runs
    // without this lock held.
    std::lock_guard guard(mutex);
    return { std::chrono::duration<double, std::milli>(returned - start).count(),
             std::chrono::duration<double, std::milli>(done_at - start).count() };
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::printf("Live stream, %d chunks of %d ms at %d Hz, fake service on 127.0.0.1\n", CHUNKS, CHUNK_MS, SAMPLE_RATE);
    const std::vector<double> baseline = bare_socket_ms();
    const std::vector<double> stream = chunk_to_frame_ms();
    print_spread("baseline: bare WebSocket send -> frame", baseline);
    print_spread("captured chunk -> frame at the service", stream);
    if (median(baseline) > 0)
        std::printf("%-44s %.1fx\n", "ratio of medians (stream / baseline)", median(stream) / median(baseline));

    std::printf("\nStop: time stop() blocks, and time to on_done (bound: drain %d ms, then %d ms more)\n",
                murmex::speech::STOP_DRAIN_MS, murmex::speech::STOP_WAIT_MS);
    // The 10000 ms case plays the service that doesn't answer in time; it stays within the 20
    // seconds wait_until gives on_done.
    for (const int delay : { 0, 300, 10000 }) {
        const auto [blocked, done] = stop_drain_ms(delay);
        std::printf("service answers after %5d ms: stop() %7.1f ms, on_done %7.1f ms\n", delay, blocked, done);
    }
    return 0;
}
