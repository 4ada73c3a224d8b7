// How soon a recording holds audio once start() has told the user it is recording, for the microphone and for
// system audio: the first start in a process, which also brings the audio layer up, and a start with the audio
// session already held, as the widget holds it from start-up on. Baseline: a bare PulseAudio record stream on the
// default source, opened and read to its first 50 ms block. Needs the test desktop's sound server.
#include "audio/portaudio_session.h"
#include "audio/recorder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>
#include <algorithm>
#include <pulse/simple.h>
#include <thread>
#include <vector>

using murmex::audio::PortAudioSession;
using murmex::audio::Recorder;

namespace
{

constexpr int RUNS = 5;
constexpr int RATE = 16000;

struct StartFigures {
    double start_ms = -1; // how long start() took
    double wait_ms = -1; // from start()'s return to the first captured block; 0 when it was already there
};

StartFigures start_once(const QString &source)
{
    Recorder recorder(source, RATE, 1, false);
    QElapsedTimer timer;
    timer.start();
    try {
        recorder.start();
    } catch (const std::exception &) {
        return {};
    }
    StartFigures figures;
    figures.start_ms = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    while (!recorder.has_audio() && timer.elapsed() < 5000)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    figures.wait_ms = recorder.has_audio() ? double(timer.nsecsElapsed()) / 1e6 : -1;
    try {
        QFile::remove(recorder.stop());
    } catch (const std::exception &) {
    }
    return figures;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double bare_stream_ms()
{
    const pa_sample_spec format { PA_SAMPLE_FLOAT32LE, RATE, 1 };
    std::vector<float> block(RATE / 20);
    QElapsedTimer timer;
    timer.start();
    pa_simple *stream
        = pa_simple_new(nullptr, "bench", PA_STREAM_RECORD, nullptr, "bench", &format, nullptr, nullptr, nullptr);
    if (!stream)
        return -1;
    pa_simple_read(stream, block.data(), block.size() * sizeof(float), nullptr);
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    pa_simple_free(stream);
    return elapsed;
}

} // namespace

int main()
{
    QTextStream out(stdout);
    out << "Capture start, 16 kHz mono: start() time and wait for the first block after it returned\n";
    for (const QString source : { "mic", "system" }) {
        // The first start in this process brings the audio layer up on its own.
        const StartFigures cold = start_once(source);
        std::vector<double> starts, waits;
        {
            const PortAudioSession held;
            for (int run = 0; run < RUNS; ++run) {
                const StartFigures warm = start_once(source);
                starts.push_back(warm.start_ms);
                waits.push_back(warm.wait_ms);
            }
        }
        out << QString("  %1, first in process           start %2 ms, then %3 ms\n")
                   .arg(source, -6)
                   .arg(cold.start_ms, 0, 'f', 1)
                   .arg(cold.wait_ms, 0, 'f', 1);
        out << QString("  %1, audio session held, median  start %2 ms, then %3 ms\n")
                   .arg(source, -6)
                   .arg(median(starts), 0, 'f', 1)
                   .arg(median(waits), 0, 'f', 1);
    }
    std::vector<double> bare;
    for (int run = 0; run < RUNS; ++run)
        bare.push_back(bare_stream_ms());
    out << QString("  baseline: bare PulseAudio stream to first block, median  %1 ms\n").arg(median(bare), 0, 'f', 1);
    return 0;
}
