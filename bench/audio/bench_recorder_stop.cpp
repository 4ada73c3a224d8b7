// Peak memory of the same work for a 30-minute recording, against the size of the float recording itself, and of a
// take kept on disk while captured (RecordingFileWriter), whose upload file is made from the kept file.
// Time that Recorder::stop spends after capture ends for a 60-second 16 kHz recording: joining the blocks, mixing
// down, trimming, normalising and writing the WAV file. The baseline writes the same number of bytes to a
// temporary file, so the figures can be read against this machine's disk.
#include "audio/kept_recording.h"
#include "audio/recorder.h"
#include "audio/recording_file_writer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <random>

using murmex::audio::AudioBuffer;
namespace audio = murmex::audio;

namespace
{

constexpr int RATE = 16000;
constexpr int SECONDS = 60;
constexpr int RUNS = 7;

// Capture blocks as the recorder collects them: quiet room noise, with one-second "words" from second 3 to 57.
std::vector<AudioBuffer> recording(int channels, int seconds = SECONDS)
{
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.002f);
    const std::size_t block = audio::block_frames(RATE);
    std::vector<AudioBuffer> blocks;
    for (std::size_t frame = 0; frame < std::size_t(RATE) * std::size_t(seconds); frame += block) {
        AudioBuffer buffer { std::vector<float>(block * std::size_t(channels)), channels };
        for (std::size_t i = 0; i < block; ++i) {
            const double t = double(frame + i) / RATE;
            const bool word = t > 3 && t < seconds - 3 && int(t) % 2 == 0;
            const float voice = word ? float(0.3 * std::sin(2 * M_PI * 180 * t) * std::sin(M_PI * (t - int(t)))) : 0;
            for (int channel = 0; channel < channels; ++channel)
                buffer.samples[i * std::size_t(channels) + std::size_t(channel)] = voice + noise(random);
        }
        blocks.push_back(std::move(buffer));
    }
    return blocks;
}

// `prepare` runs before each timed run, untimed.
template<typename Work, typename Prepare = void (*)()>
double median_ms(
    Work work, Prepare prepare = [] {})
{
    std::vector<double> times;
    for (int run = 0; run < RUNS; ++run) {
        prepare();
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double stop_ms(const std::vector<AudioBuffer> &blocks, bool trim)
{
    // Stop hands its blocks over, so each run gets a copy of its own.
    std::vector<AudioBuffer> taken;
    return median_ms([&] { QFile::remove(audio::_finish_recording(std::move(taken), RATE, 1, trim, "balanced")); },
                     [&] { taken = blocks; });
}

// A figure of this process from /proc/self/status, in KiB.
long status_kib(const QByteArray &field)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLong();
    return -1;
}

} // namespace

int main()
{
    QTextStream out(stdout);

    // Measured first, while the process is small, so its high-water marks are the work's own peaks.
    {
        constexpr int minutes = 30;
        QTemporaryDir folder;
        const long before_kib = status_kib("VmRSS");
        QElapsedTimer timer;
        double upload_ms = 0;
        {
            const auto minute = recording(1, 60);
            audio::RecordingFileWriter writer(RATE, 1);
            writer.open(folder.path());
            for (int n = 0; n < minutes; ++n)
                for (const AudioBuffer &block : minute)
                    writer.append(block);
            const QString kept = writer.finish();
            timer.start();
            QFile::remove(audio::upload_file_from_recording(kept, true, "balanced"));
            upload_ms = double(timer.nsecsElapsed()) / 1e6;
        }
        const double recording_mb = double(RATE) * minutes * 60 * sizeof(float) / 1e6;
        const double peak_mb = double(status_kib("VmHWM") - before_kib) * 1024 / 1e6;
        out << QString("30-minute 16 kHz mono take kept on disk while captured, then its upload file: peak "
                       "resident growth %1 MB (%2 MB of it the bench's own minute of test audio), %3 x the float "
                       "recording (%4 MB); upload file made in %5 ms\n")
                   .arg(peak_mb, 0, 'f', 1)
                   .arg(double(RATE) * 60 * sizeof(float) / 1e6, 0, 'f', 1)
                   .arg(peak_mb / recording_mb, 0, 'f', 3)
                   .arg(recording_mb, 0, 'f', 1)
                   .arg(upload_ms, 0, 'f', 0);
    }
    {
        constexpr int long_seconds = 30 * 60;
        const long before_kib = status_kib("VmRSS");
        auto blocks = recording(1, long_seconds);
        const double recording_mb = double(RATE) * long_seconds * sizeof(float) / 1e6;
        const QString path = audio::_finish_recording(std::move(blocks), RATE, 1, true, "balanced");
        QFile::remove(path);
        const double peak_mb = double(status_kib("VmHWM") - before_kib) * 1024 / 1e6;
        out << QString("stop() of a 30-minute 16 kHz mono recording: peak resident growth %1 MB, %2 x the float "
                       "recording (%3 MB)\n")
                   .arg(peak_mb, 0, 'f', 1)
                   .arg(peak_mb / recording_mb, 0, 'f', 2)
                   .arg(recording_mb, 0, 'f', 1);
    }
    const auto mono = recording(1);
    const auto stereo = recording(2);

    const QByteArray bytes(RATE * SECONDS * 2 + 44, '\1');
    const double baseline = median_ms([&] {
        QTemporaryFile file(QDir(QDir::tempPath()).filePath("bench_XXXXXX.wav"));
        if (file.open())
            file.write(bytes);
    });

    const double trimmed = stop_ms(mono, true);
    const double untrimmed = stop_ms(mono, false);
    const double mixed = stop_ms(stereo, true);
    out << "stop() after 60 s at 16 kHz, median of " << RUNS << " runs\n";
    out << QString("  baseline: write %1 bytes            %2 ms\n").arg(bytes.size()).arg(baseline, 0, 'f', 2);
    out << QString("  mono, trim + normalise + write       %1 ms (%2 x baseline)\n")
               .arg(trimmed, 0, 'f', 2)
               .arg(trimmed / baseline, 0, 'f', 1);
    out << QString("  mono, normalise + write (no trim)    %1 ms (%2 x baseline)\n")
               .arg(untrimmed, 0, 'f', 2)
               .arg(untrimmed / baseline, 0, 'f', 1);
    out << QString("  stereo capture mixed to mono, trim   %1 ms (%2 x baseline)\n")
               .arg(mixed, 0, 'f', 2)
               .arg(mixed / baseline, 0, 'f', 1);
    return 0;
}
