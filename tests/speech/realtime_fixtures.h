/*
 * Feeds a RealtimeTranscriber made-up system audio and records what it reports. The transcriber
 * gets a PatternLayer, whose open() makes a PatternStream that produces samples at a paced rate;
 * the callbacks turn each event into a text entry in a CallLog, which the test reads back. The log
 * is captured by reference and must outlive the transcriber. The layer is shared, so a test can
 * keep its own pointer, but its switches must be set before the device is opened.
 */
#pragma once

#include "platform/system_audio_layer.h"
#include "speech/realtime_transcriber.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// What the realtime transcriber's tests share: a loopback device that plays a pattern, and a transcriber on the
// system source whose callbacks write what they saw into a log.
namespace fixtures
{

using murmex::platform::AudioCaptureStream;
using murmex::platform::AudioDevice;
using murmex::platform::AudioLayerError;
using murmex::speech::ErrorKind;
using murmex::speech::RealtimeTranscriber;
using murmex::speech::RunEnd;

// A loopback device that plays a fixed pattern at the pace of real audio. Two-channel frames average to
// 1.0 and -1.0 only after clipping, and to 0.5 without it.
class PatternStream : public AudioCaptureStream
{
public:
    // The rate and the speed are both divisors in read(), so neither may be zero.
    PatternStream(int sample_rate, int channels, int speed)
        : _sample_rate(sample_rate)
        , _channels(channels)
        , _speed(speed)
    {
    }

    std::vector<float> read(std::size_t frames) override
    {
        // Multiplying before dividing keeps the integer result exact: 480 frames at 16000 Hz last
        // 30000 microseconds, and at speed 20 the read sleeps 1500.
        std::this_thread::sleep_for(
            std::chrono::microseconds(frames * 1000000 / std::size_t(_sample_rate) / std::size_t(_speed)));
        // The rows average to 1.0, -2.0 and 0.5. Clipping each channel before averaging would turn
        // the first into 0.75, so the order of the two steps shows in the result.
        static const float pattern[3][2] = { { 1.5f, 0.5f }, { -2.0f, -2.0f }, { 0.25f, 0.75f } };
        std::vector<float> samples;
        // The position carries over between reads, so the pattern runs on across block borders:
        // after a first read of 100 frames the next one starts at row 1.
        for (std::size_t frame = 0; frame < frames; ++frame, ++_position) {
            const float *values = pattern[_position % 3];
            if (_channels == 1)
                samples.push_back((values[0] + values[1]) / 2);
            else
                for (int channel = 0; channel < _channels; ++channel)
                    samples.push_back(values[channel % 2]);
        }
        return samples;
    }
    int channels() const override { return _channels; }

private:
    int _sample_rate;
    int _channels;
    int _speed;
    std::size_t _position = 0;
};

class PatternLayer : public murmex::platform::SystemAudioLayer
{
public:
    // With 2, a request for mono throws in open(); with 1, the stream does the averaging itself.
    int min_channels = 2;
    bool has_device = true;
    bool open_fails = false;
    int speed = 1; // how many times faster than real audio the device plays

    // With no default output and no match by name, the monitor can be found only through
    // capture_devices(true).
    std::optional<AudioDevice> default_output() override { return std::nullopt; }
    std::optional<AudioDevice> capture_device_for(const std::string &, bool) override { return std::nullopt; }
    std::vector<AudioDevice> capture_devices(bool include_loopback) override
    {
        if (!has_device || !include_loopback)
            return {};
        return { { "Monitor of Speaker", "speaker.monitor" } };
    }
    std::vector<AudioDevice> output_devices() override { return {}; }
    std::unique_ptr<AudioCaptureStream> open(const AudioDevice &, int sample_rate, int channels) override
    {
        if (open_fails || channels < min_channels)
            throw AudioLayerError("Channel count " + std::to_string(channels) + " not supported");
        // The speed is copied here, so a later change to the layer does not reach a stream already
        // open.
        return std::make_unique<PatternStream>(sample_rate, channels, speed);
    }
};

// What the callbacks saw, in order, from whichever thread called them.
class CallLog
{
public:
    void add(const QString &entry)
    {
        std::lock_guard guard(_mutex);
        _entries << entry;
    }
    // Returns a copy taken under the lock, so a test can walk through it while other threads go on
    // adding.
    QStringList entries()
    {
        std::lock_guard guard(_mutex);
        return _entries;
    }
    // Matches a whole entry: "done" is not found in a log that holds only "done:final text
    // missing".
    bool has(const QString &entry) { return entries().contains(entry); }

private:
    std::mutex _mutex;
    QStringList _entries;
};

inline std::unique_ptr<RealtimeTranscriber> transcriber_for(CallLog &log, std::shared_ptr<PatternLayer> layer,
                                                            const QString &key = QStringLiteral("test-key"),
                                                            std::function<void(const QString &)> on_status = {})
{
    auto transcriber = std::make_unique<RealtimeTranscriber>(
        key, murmex::speech::REALTIME_MODEL, murmex::speech::DEFAULT_SR, murmex::speech::DEFAULT_CHUNK_MS,
        QStringLiteral("system"), [&log](const QString &text) { log.add("delta:" + text); },
        [&log, on_status](const QString &text) {
            // Logged before the hook runs and with the lock released again, so on_status can look
            // up this very entry without a deadlock.
            log.add("status:" + text);
            if (on_status)
                on_status(text);
        },
        [&log](RunEnd end) {
            log.add(end == RunEnd::final_text_missing ? QStringLiteral("done:final text missing")
                                                      : QStringLiteral("done"));
        },
        [&log](const QString &text, ErrorKind kind) {
            log.add((kind == ErrorKind::source ? "source error:" : "connection error:") + text);
        });
    transcriber->use_system_audio_layer(std::move(layer));
    return transcriber;
}

} // namespace fixtures
