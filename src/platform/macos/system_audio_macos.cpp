/*
 * Lists CoreAudio devices and captures 32-bit float audio from one of them. CoreAudioLayer answers
 * the device queries by asking the system anew each time, and open() builds a CoreAudioStream on
 * the chosen device. From then on an audio queue fills buffers and calls _on_buffer() on its own
 * thread, which appends the samples to a deque. read() takes whole blocks from the front of that
 * deque on the caller's thread, with _mutex and _arrived joining the two sides.
 */
#include "platform/system_audio_layer.h"

#include <AudioToolbox/AudioToolbox.h>
#include <CoreAudio/CoreAudio.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

// macOS has no loopback capture: "system audio" is a virtual device (BlackHole, Loopback, Soundflower) that the
// user routes the output through, which appears here as an ordinary input device. Devices are opened by UID.
namespace murmex::platform
{

namespace
{

constexpr int QUEUE_BUFFERS = 3;
constexpr double BUFFER_SECONDS = 0.05;
// A device that delivers nothing for this long has stopped; the read fails instead of hanging its thread.
constexpr auto READ_TIMEOUT = std::chrono::seconds(3);

std::string to_utf8(CFStringRef text)
{
    if (!text)
        return {};
    // The maximum size leaves out the terminator, hence the + 1. It is a worst case, so the string
    // is cut back to its real length afterwards.
    const CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), kCFStringEncodingUTF8) + 1;
    std::string out(std::size_t(size), '\0');
    if (!CFStringGetCString(text, out.data(), size, kCFStringEncodingUTF8))
        return {};
    out.resize(std::strlen(out.c_str()));
    return out;
}

// Changes ASCII letters alone: the bytes of accented or other UTF-8 characters pass through
// unchanged and so must match exactly.
std::string lower_ascii(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

std::string string_property(AudioObjectID device, AudioObjectPropertySelector selector)
{
    AudioObjectPropertyAddress address { selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain };
    CFStringRef value = nullptr;
    UInt32 size = sizeof(value);
    if (AudioObjectGetPropertyData(device, &address, 0, nullptr, &size, &value) != noErr || !value)
        return {};
    std::string text = to_utf8(value);
    // CoreAudio hands this string over with a reference that the caller must release.
    CFRelease(value);
    return text;
}

// Sums the channels of all the device's streams in one direction, so two stereo streams give 4. A
// failed query gives 0, which devices_with() takes as no audio in that direction.
int channel_count(AudioObjectID device, AudioObjectPropertyScope scope)
{
    AudioObjectPropertyAddress address { kAudioDevicePropertyStreamConfiguration, scope,
                                         kAudioObjectPropertyElementMain };
    UInt32 size = 0;
    if (AudioObjectGetPropertyDataSize(device, &address, 0, nullptr, &size) != noErr || size == 0)
        return 0;
    // AudioBufferList has a variable length, so the storage is sized by the query above and not by
    // sizeof.
    std::vector<std::uint8_t> storage(size);
    auto *buffers = reinterpret_cast<AudioBufferList *>(storage.data());
    if (AudioObjectGetPropertyData(device, &address, 0, nullptr, &size, buffers) != noErr)
        return 0;
    int channels = 0;
    for (UInt32 i = 0; i < buffers->mNumberBuffers; ++i)
        channels += int(buffers->mBuffers[i].mNumberChannels);
    return channels;
}

AudioDevice describe(AudioObjectID device)
{
    return { string_property(device, kAudioObjectPropertyName),
             string_property(device, kAudioDevicePropertyDeviceUID) };
}

std::vector<AudioObjectID> all_devices()
{
    AudioObjectPropertyAddress address { kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal,
                                         kAudioObjectPropertyElementMain };
    UInt32 size = 0;
    if (AudioObjectGetPropertyDataSize(kAudioObjectSystemObject, &address, 0, nullptr, &size) != noErr)
        throw AudioLayerError("CoreAudio cannot list the audio devices.");
    std::vector<AudioObjectID> devices(size / sizeof(AudioObjectID));
    if (AudioObjectGetPropertyData(kAudioObjectSystemObject, &address, 0, nullptr, &size, devices.data()) != noErr)
        throw AudioLayerError("CoreAudio cannot list the audio devices.");
    // The second call writes back the size it actually filled, so the list shrinks if a device
    // vanished between the two calls.
    devices.resize(size / sizeof(AudioObjectID));
    return devices;
}

// A device with channels in both directions, such as a virtual one, appears in the input list and
// in the output list.
std::vector<AudioDevice> devices_with(AudioObjectPropertyScope scope)
{
    std::vector<AudioDevice> devices;
    for (const AudioObjectID device : all_devices())
        if (channel_count(device, scope) > 0)
            devices.push_back(describe(device));
    return devices;
}

class CoreAudioStream : public AudioCaptureStream
{
public:
    CoreAudioStream(const AudioDevice &device, int sample_rate, int channels)
        : _channels(channels)
    {
        // Interleaved samples, one frame per packet: stereo takes 2 * 4 = 8 bytes per frame.
        // read() and _on_buffer() depend on this layout.
        AudioStreamBasicDescription format {};
        format.mSampleRate = sample_rate;
        format.mFormatID = kAudioFormatLinearPCM;
        format.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
        format.mChannelsPerFrame = UInt32(channels);
        format.mBitsPerChannel = 32;
        format.mBytesPerFrame = UInt32(channels) * 4;
        format.mFramesPerPacket = 1;
        format.mBytesPerPacket = format.mBytesPerFrame;
        // The queue converts from the device's own format and calls back on its own thread.
        if (AudioQueueNewInput(&format, &CoreAudioStream::_on_buffer, this, nullptr, nullptr, 0, &_queue) != noErr)
            throw AudioLayerError(device.name + " refused 32-bit float audio at " + std::to_string(sample_rate)
                                  + " Hz with " + std::to_string(channels) + " channel(s)");
        CFStringRef uid = CFStringCreateWithCString(kCFAllocatorDefault, device.id.c_str(), kCFStringEncodingUTF8);
        const OSStatus chosen = AudioQueueSetProperty(_queue, kAudioQueueProperty_CurrentDevice, &uid, sizeof(uid));
        CFRelease(uid);
        if (chosen != noErr) {
            // The destructor does not run when the constructor throws, so the queue has to be
            // disposed of here.
            AudioQueueDispose(_queue, true);
            throw AudioLayerError("Unable to open audio device " + device.name);
        }
        // At 48000 Hz in stereo a buffer holds 2400 frames, or 19200 bytes. Buffers are enqueued
        // before the start because the queue can record only into those it has been given.
        const UInt32 bytes = UInt32(sample_rate * BUFFER_SECONDS) * format.mBytesPerFrame;
        for (int i = 0; i < QUEUE_BUFFERS; ++i) {
            AudioQueueBufferRef buffer = nullptr;
            if (AudioQueueAllocateBuffer(_queue, bytes, &buffer) == noErr)
                AudioQueueEnqueueBuffer(_queue, buffer, 0, nullptr);
        }
        if (AudioQueueStart(_queue, nullptr) != noErr) {
            AudioQueueDispose(_queue, true);
            throw AudioLayerError("Unable to start audio capture on " + device.name);
        }
    }

    ~CoreAudioStream() override
    {
        // The true argument stops the queue synchronously. This has to come before the members go
        // away, since _on_buffer() uses the mutex and the deque through its context pointer.
        AudioQueueStop(_queue, true);
        AudioQueueDispose(_queue, true);
    }

    // Returns exactly frames * channels interleaved samples, 960 for 480 stereo frames; surplus
    // samples stay for the next call. The timeout covers the whole block, so a request must be for
    // less audio than arrives within READ_TIMEOUT. After a timeout the samples collected so far
    // remain in the deque.
    std::vector<float> read(std::size_t frames) override
    {
        const std::size_t wanted = frames * std::size_t(_channels);
        std::unique_lock lock(_mutex);
        if (!_arrived.wait_for(lock, READ_TIMEOUT, [&] { return _samples.size() >= wanted; }))
            throw AudioLayerError("The audio device stopped delivering sound.");
        std::vector<float> block(_samples.begin(), _samples.begin() + std::ptrdiff_t(wanted));
        _samples.erase(_samples.begin(), _samples.begin() + std::ptrdiff_t(wanted));
        return block;
    }

    int channels() const override { return _channels; }

private:
    static void _on_buffer(void *context, AudioQueueRef queue, AudioQueueBufferRef buffer, const AudioTimeStamp *,
                           UInt32, const AudioStreamPacketDescription *)
    {
        auto *self = static_cast<CoreAudioStream *>(context);
        const auto *first = static_cast<const float *>(buffer->mAudioData);
        {
            std::lock_guard lock(self->_mutex);
            // Uses the byte count actually filled, which can be below the buffer's capacity.
            self->_samples.insert(self->_samples.end(), first, first + buffer->mAudioDataByteSize / sizeof(float));
        }
        self->_arrived.notify_all();
        // Gives the buffer back for refilling, after its samples were copied out; without this,
        // capture would end once the initial buffers were used up.
        AudioQueueEnqueueBuffer(queue, buffer, 0, nullptr);
    }

    int _channels;
    AudioQueueRef _queue = nullptr;
    std::mutex _mutex;
    std::condition_variable _arrived;
    // Interleaved samples not yet read, oldest first; guarded by _mutex.
    std::deque<float> _samples;
};

class CoreAudioLayer : public SystemAudioLayer
{
public:
    std::optional<AudioDevice> default_output() override
    {
        AudioObjectPropertyAddress address { kAudioHardwarePropertyDefaultOutputDevice, kAudioObjectPropertyScopeGlobal,
                                             kAudioObjectPropertyElementMain };
        AudioObjectID device = kAudioObjectUnknown;
        UInt32 size = sizeof(device);
        // The query can succeed and still report no device, so the unknown ID is checked as well.
        if (AudioObjectGetPropertyData(kAudioObjectSystemObject, &address, 0, nullptr, &size, &device) != noErr
            || device == kAudioObjectUnknown)
            return std::nullopt;
        return describe(device);
    }

    // There are no loopback devices to include: a name only finds an input device (a virtual device has both).
    std::optional<AudioDevice> capture_device_for(const std::string &name, bool) override
    {
        const std::vector<AudioDevice> devices = capture_devices(false);
        const std::string wanted = lower_ascii(name);
        // Full matches come first, by name in any ASCII case or by exact UID, so a device whose
        // name merely contains the text cannot win by standing earlier in the list.
        for (const AudioDevice &device : devices)
            if (lower_ascii(device.name) == wanted || device.id == name)
                return device;
        // Falls back to part of a name: "blackhole" finds "BlackHole 2ch". Empty text is excluded
        // because it is contained in every name and would pick the first device.
        for (const AudioDevice &device : devices)
            if (!wanted.empty() && lower_ascii(device.name).find(wanted) != std::string::npos)
                return device;
        return std::nullopt;
    }

    std::vector<AudioDevice> capture_devices(bool) override { return devices_with(kAudioObjectPropertyScopeInput); }

    std::vector<AudioDevice> output_devices() override { return devices_with(kAudioObjectPropertyScopeOutput); }

    // Capture is already running when this returns; the stream's constructor throws
    // AudioLayerError if the format, the device or the start is refused.
    std::unique_ptr<AudioCaptureStream> open(const AudioDevice &device, int sample_rate, int channels) override
    {
        return std::make_unique<CoreAudioStream>(device, sample_rate, channels);
    }
};

} // namespace

// Each call makes a new layer, which costs little because the layer holds no state.
std::shared_ptr<SystemAudioLayer> system_audio_layer()
{
    return std::make_shared<CoreAudioLayer>();
}

} // namespace murmex::platform
