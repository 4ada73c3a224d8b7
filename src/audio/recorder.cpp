#include "audio/recorder.h"

#include "audio/kept_recording.h"
#include "audio/microphone_capture.h"
#include "audio/portaudio_session.h"
#include "audio/recording_file_reader.h"
#include "audio/silence_trim.h"
#include "audio/system_audio.h"
#include "audio/upload_encoder.h"
#include "audio/upload_file.h"
#include "audio/wav_file.h"
#include "platform/desktop_conventions.h"
#include "platform/system_audio_layer.h"

#include <QFile>
#include <QtEndian>
#include <chrono>
#include <cmath>
#include <functional>
#include <portaudio.h>
#include <thread>

namespace murmex::audio
{

namespace
{

using namespace std::chrono_literals;

constexpr auto START_CHECK = 120ms;
// How often the microphone thread moves captured blocks to the kept file; a stop wakes it at once.
constexpr auto KEEP_ROUND = 50ms;
constexpr auto STOP_WAIT = 5s;
constexpr double BLOCK_SECONDS = 0.05;
constexpr std::size_t MIN_BLOCK_FRAMES = 256;
// Both bounds are inclusive. They also keep the rate small enough for the narrowing to int when
// the system layer opens its stream.
constexpr long long MIN_SAMPLE_RATE = 1000;
constexpr long long MAX_SAMPLE_RATE = 384000;

void append_block(CaptureState &state, AudioBuffer block)
{
    if (state.encoder)
        state.encoder->append(block);
    std::lock_guard guard(state.lock);
    state._frames.push_back(std::move(block));
    state._captured = true;
}

// On the capture thread: moves the blocks captured so far to the kept file, written outside the lock so the audio
// callback never waits for the disk. A file that can no longer be written ends the take: what it holds is kept.
void keep_blocks(CaptureState &state, bool flush = false)
{
    if (!state._keeper)
        return;
    std::vector<AudioBuffer> blocks;
    {
        std::lock_guard guard(state.lock);
        blocks.swap(state._frames);
    }
    for (const AudioBuffer &block : blocks)
        state._keeper->append(block);
    if (flush)
        state._keeper->flush();
}

void microphone_routine(const std::shared_ptr<CaptureState> &state, long long sample_rate, int channels)
{
    const MicrophoneCapture capture(sample_rate, channels, block_frames(sample_rate), [state](AudioBuffer block) {
        if (state->_recording)
            append_block(*state, std::move(block));
    });
    // A file that can no longer be written throws here; the capture stops as it goes out of scope.
    while (state->_recording) {
        {
            std::unique_lock guard(state->lock);
            state->wake.wait_for(guard, KEEP_ROUND, [&] { return !state->_recording; });
        }
        keep_blocks(*state);
    }
}

void system_routine(const std::shared_ptr<CaptureState> &state, long long sample_rate, int channels)
{
    std::shared_ptr<platform::SystemAudioLayer> layer;
    try {
        layer = platform::system_audio_layer();
    } catch (const platform::AudioLayerError &error) {
        throw AudioError(QString::fromStdString(error.what()));
    }
    const platform::AudioDevice device = _resolve_system_microphone(*layer);
    const std::size_t frames = block_frames(sample_rate);
    QString last_failure;
    for (int candidate : _system_channel_candidates(channels)) {
        try {
            const auto stream = layer->open(device, static_cast<int>(sample_rate), candidate);
            while (state->_recording) {
                append_block(*state, { stream->read(frames), stream->channels() });
                keep_blocks(*state);
            }
            return;
        } catch (const AudioError &) {
            throw;
        } catch (const std::exception &error) {
            last_failure = QString::fromStdString(error.what());
            if (state->_captured)
                return;
        }
    }
    throw AudioError(QStringLiteral("System audio capture failed: ") + last_failure);
}

void run_capture(const std::shared_ptr<CaptureState> &state, const std::function<void()> &routine)
{
    std::optional<AudioError> failure;
    try {
        routine();
    } catch (const AudioError &error) {
        failure = error;
    } catch (const std::exception &error) {
        failure = AudioError(QString::fromStdString(error.what()));
    }
    try {
        keep_blocks(*state, true);
    } catch (const AudioError &error) {
        if (!failure)
            failure = error;
    }
    std::lock_guard guard(state->lock);
    if (failure) {
        state->_thread_error = failure;
        state->_recording = false;
    }
    state->thread_running = false;
    state->thread_ended.notify_all();
}

// Averages the channels of each frame, in place: a stop must not hold a second copy of a long recording.
void mix_to_mono(AudioBuffer &block)
{
    const auto channels = static_cast<std::size_t>(block.channels);
    const std::size_t frames = block.frames();
    // Writing in place works because the write position never passes the frame being read, and
    // each sum is complete before its result is stored. Stereo samples 0.2, 0.4, 0.6, 0.8 become
    // 0.3, 0.7.
    for (std::size_t frame = 0; frame < frames; ++frame) {
        double sum = 0;
        for (std::size_t channel = 0; channel < channels; ++channel)
            sum += block.samples[frame * channels + channel];
        block.samples[frame] = static_cast<float>(sum / static_cast<double>(channels));
    }
    block.samples.resize(frames);
    block.channels = 1;
}

} // namespace

std::size_t block_frames(long long sample_rate)
{
    // 16000 Hz gives 800 frames. Below 5120 Hz the minimum takes over: 1000 Hz would give 50 and
    // gets 256.
    return std::max(MIN_BLOCK_FRAMES, static_cast<std::size_t>(std::floor(sample_rate * BLOCK_SECONDS)));
}

Recorder::Recorder(QString source, long long sample_rate, int channels, bool silence_trim_enabled,
                   QString reliability_mode)
    : source(std::move(source))
    , sample_rate(sample_rate)
    , channels(channels)
    , silence_trim_enabled(silence_trim_enabled)
    , reliability_mode(std::move(reliability_mode))
{
}

Recorder::~Recorder()
{
    // A capture thread that is still running lets go of its device once it sees the flag.
    if (_capture) {
        std::lock_guard guard(_capture->lock);
        _capture->_recording = false;
        _capture->wake.notify_all();
    }
}

void Recorder::start()
{
    if (is_recording())
        return;
    // The rate comes from a hand-editable settings file; the capture layers and the file header need a sane one.
    if (sample_rate < MIN_SAMPLE_RATE || sample_rate > MAX_SAMPLE_RATE)
        throw AudioError(QStringLiteral("Unsupported sample rate %1 Hz: set \"sample_rate\" in the settings to a "
                                        "value from %2 to %3 Hz.")
                             .arg(sample_rate)
                             .arg(MIN_SAMPLE_RATE)
                             .arg(MAX_SAMPLE_RATE));

    // Each take gets fresh state: a thread left over from a stop that gave up waiting keeps writing to its own.
    auto capture = std::make_shared<CaptureState>();
    _kept_path.clear();
    _held_in_memory = false;
    if (!keep_folder.isEmpty()) {
        capture->_keeper = std::make_shared<RecordingFileWriter>(sample_rate, channels);
        capture->_keeper->open(keep_folder);
        capture->_keeper->hold_on_failure();
        _kept_path = capture->_keeper->path();
    }
    capture->_recording = true;
    capture->thread_running = true;
    // Opus is too slow to encode at Stop: it is encoded as the take comes, beside the kept file.
    if (upload_format == config::UploadFormat::opus)
        capture->encoder = std::make_shared<UploadEncoder>(sample_rate);
    _capture = capture;
    _thread = true;

    const long long rate = sample_rate;
    const int wanted_channels = channels;
    const bool microphone = source == QLatin1String("mic");
    std::thread([capture, rate, wanted_channels, microphone] {
        run_capture(capture, [&] {
            if (microphone)
                microphone_routine(capture, rate, wanted_channels);
            else
                system_routine(capture, rate, wanted_channels);
        });
    }).detach();

    std::this_thread::sleep_for(START_CHECK);
    std::lock_guard guard(capture->lock);
    if (capture->_thread_error && !capture->thread_running) {
        _thread = false;
        capture->_recording = false;
        if (capture->_keeper) {
            QFile::remove(capture->_keeper->finish());
            _kept_path.clear();
        }
        throw *capture->_thread_error;
    }
}

QString Recorder::stop()
{
    std::vector<AudioBuffer> blocks;
    std::optional<AudioError> failure;
    bool ended = true;
    if (_capture) {
        std::unique_lock lock(_capture->lock);
        _capture->_recording = false;
        _capture->wake.notify_all();
        if (_thread) {
            ended = _capture->thread_ended.wait_for(lock, STOP_WAIT, [this] { return !_capture->thread_running; });
            _thread = false;
        }
        blocks = std::move(_capture->_frames);
        failure = _capture->_thread_error;
    }
    if (_capture && _capture->_keeper)
        return _finish_kept(ended, failure);
    if (blocks.empty()) {
        if (failure)
            throw *failure;
        throw AudioError(QStringLiteral("No audio captured."));
    }
    return _finish_recording(std::move(blocks), sample_rate, channels, silence_trim_enabled, reliability_mode,
                             upload_format, _capture->encoder.get());
}

QString Recorder::_finish_kept(bool thread_ended, const std::optional<AudioError> &failure)
{
    // A thread that did not end in time still owns the writer; the file then holds the take up to its last flush.
    const auto keeper = _capture->_keeper;
    if (thread_ended)
        keeper->finish();
    if (!_capture->_captured && failure)
        throw *failure;
    if (thread_ended && keeper->failed()) {
        _held_in_memory = true;
        return _finish_held(*keeper);
    }
    try {
        return upload_file_from_recording(keeper->path(), silence_trim_enabled, reliability_mode, upload_format,
                                          _capture->encoder.get());
    } catch (const AudioError &) {
        if (failure)
            throw *failure;
        throw;
    }
}

// The take from the start of the kept file and the rest from memory, made into the upload as a take held in memory
// is: the disk that refused the kept file may still take the upload file elsewhere.
QString Recorder::_finish_held(const RecordingFileWriter &keeper)
{
    std::vector<AudioBuffer> blocks;
    RecordingFileReader reader;
    if (reader.open(keeper.path()))
        for (AudioBuffer block = reader.read(block_frames(sample_rate)); !block.empty();
             block = reader.read(block_frames(sample_rate)))
            blocks.push_back(std::move(block));
    const QByteArray held = keeper.unwritten();
    AudioBuffer rest { {}, keeper.channels() };
    rest.samples.reserve(std::size_t(held.size() / 2));
    for (qsizetype at = 0; at + 1 < held.size(); at += 2)
        rest.samples.push_back(float(qFromLittleEndian<qint16>(held.constData() + at) / 32767.0));
    if (!rest.samples.empty())
        blocks.push_back(std::move(rest));
    if (blocks.empty())
        throw AudioError(QStringLiteral("No audio captured."));
    return _finish_recording(std::move(blocks), sample_rate, keeper.channels(), silence_trim_enabled, reliability_mode,
                             config::UploadFormat::wav);
}

QString Recorder::kept_path() const
{
    return _kept_path;
}

bool Recorder::held_in_memory() const
{
    return _held_in_memory;
}

bool Recorder::is_recording() const
{
    return _capture && _capture->_recording;
}

bool Recorder::has_audio() const
{
    if (!_capture)
        return false;
    return _capture->_captured;
}

QString _finish_recording(std::vector<AudioBuffer> blocks, long long sample_rate, int channels,
                          bool silence_trim_enabled, const QString &reliability_mode, config::UploadFormat format,
                          UploadEncoder *encoder)
{
    // The blocks are never joined: mixing happens in place and the trimmed, normalised samples go from them to the
    // file a block at a time, so a stop holds little more than the recording itself.
    if (channels == 1)
        for (AudioBuffer &block : blocks)
            if (block.channels > 1)
                mix_to_mono(block);
    std::size_t frames = 0;
    for (const AudioBuffer &block : blocks)
        frames += block.frames();
    const auto [first, last] = silence_trim_enabled ? silence_trim_range(blocks, sample_rate, reliability_mode)
                                                    : std::pair<std::size_t, std::size_t> { 0, frames };
    if (encoder)
        return encoder->finish(first, last, peak_of(blocks, first, last));
    return write_upload(format, blocks, first, last, sample_rate);
}

std::vector<InputDevice> list_input_devices()
{
    std::vector<InputDevice> devices;
    {
        PortAudioSession session;
        const PaDeviceIndex count = session.ok() ? Pa_GetDeviceCount() : 0;
        for (PaDeviceIndex index = 0; index < count; ++index) {
            const PaDeviceInfo *info = Pa_GetDeviceInfo(index);
            if (info && info->maxInputChannels > 0)
                devices.push_back({ QString::fromUtf8(info->name), QStringLiteral("mic") });
        }
    }
    try {
        const auto layer = platform::system_audio_layer();
        for (const auto &device : layer->capture_devices(true))
            devices.push_back({ QString::fromStdString(device.name), QStringLiteral("system") });
        if (platform::system_audio_among_inputs())
            for (const auto &device : layer->capture_devices(false))
                if (_score_system_device_name(QString::fromStdString(device.name)) > 0)
                    devices.push_back({ QString::fromStdString(device.name), QStringLiteral("system") });
    } catch (const std::exception &) {
    }
    return devices;
}

} // namespace murmex::audio
