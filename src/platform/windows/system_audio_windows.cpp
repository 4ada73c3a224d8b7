#include "platform/system_audio_layer.h"

#include "platform/windows/com_ptr.h"
#include "platform/windows/utf16.h"

#include <initguid.h>

#include <audioclient.h>
#include <functiondiscoverykeys_devpkey.h>
#include <mmdeviceapi.h>
#include <mmreg.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <utility>

// WASAPI: every output (render endpoint) can be captured in loopback mode, which is what "system audio" means
// on Windows; input endpoints are the ordinary capture devices.
namespace murmex::platform
{

namespace
{

// Written in front of the WASAPI endpoint id by describe and cut off again by WasapiStream, so
// both places must use the same text. An id with neither prefix is refused.
constexpr const char *LOOPBACK_PREFIX = "render:";
constexpr const char *CAPTURE_PREFIX = "capture:";
constexpr REFERENCE_TIME BUFFER_DURATION = 2'000'000; // 200 ms in 100 ns units

// Each thread that touches WASAPI joins the multithreaded apartment once; a thread already in a single-threaded
// apartment (the UI thread) keeps it, which the audio interfaces tolerate.
void ensure_com()
{
    // Built on a thread's first call and destroyed when that thread ends. CoInitializeEx also
    // succeeds, with S_FALSE, when the thread had already joined, and that success needs its own
    // CoUninitialize; a failure such as RPC_E_CHANGED_MODE must not be balanced by one.
    struct Apartment {
        HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ~Apartment()
        {
            if (SUCCEEDED(result))
                CoUninitialize();
        }
    };
    thread_local Apartment apartment;
}

std::string hresult_text(HRESULT hr)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08lX", static_cast<unsigned long>(hr));
    return buffer;
}

void check(HRESULT hr, const std::string &what)
{
    if (FAILED(hr)) {
        if (hr == AUDCLNT_E_DEVICE_INVALIDATED)
            throw AudioLayerError("The audio device was removed.");
        throw AudioLayerError(what + " failed (" + hresult_text(hr) + ")");
    }
}

std::string utf8(const wchar_t *text)
{
    if (!text)
        return {};
    std::u16string units;
    for (; *text; ++text)
        units += char16_t(*text);
    return utf16_to_utf8(units);
}

std::wstring wide(const std::string &text)
{
    const std::u16string units = utf8_to_utf16(text);
    return std::wstring(units.begin(), units.end());
}

std::string lower_ascii(std::string text)
{
    // Bytes from 0x80 up belong to multi-byte UTF-8 characters and must stay as they are, so "É"
    // and "é" still compare as different.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return c < 0x80 ? char(std::tolower(c)) : char(c); });
    return text;
}

bool starts_with(const std::string &text, const char *prefix)
{
    return text.rfind(prefix, 0) == 0;
}

Com<IMMDeviceEnumerator> make_enumerator()
{
    ensure_com();
    Com<IMMDeviceEnumerator> enumerator;
    check(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                           reinterpret_cast<void **>(enumerator.out())),
          "Opening Windows audio (WASAPI)");
    return enumerator;
}

AudioDevice describe(IMMDevice *device, const char *prefix)
{
    AudioDevice result;
    wchar_t *id = nullptr;
    check(device->GetId(&id), "Reading an audio device id");
    result.id = std::string(prefix) + utf8(id);
    // GetId allocates the string with the COM allocator and leaves freeing it to the caller, here
    // once utf8 has made a copy.
    CoTaskMemFree(id);

    Com<IPropertyStore> properties;
    // The name is optional: if the property store or the value cannot be read, the device is still
    // returned with its id.
    if (SUCCEEDED(device->OpenPropertyStore(STGM_READ, properties.out()))) {
        PROPVARIANT value;
        PropVariantInit(&value);
        if (SUCCEEDED(properties->GetValue(PKEY_Device_FriendlyName, &value)) && value.vt == VT_LPWSTR)
            result.name = utf8(value.pwszVal);
        PropVariantClear(&value);
    }
    return result;
}

std::vector<AudioDevice> endpoints(IMMDeviceEnumerator *enumerator, EDataFlow flow, const char *prefix)
{
    Com<IMMDeviceCollection> collection;
    check(enumerator->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, collection.out()), "Listing audio devices");
    UINT count = 0;
    check(collection->GetCount(&count), "Listing audio devices");
    std::vector<AudioDevice> devices;
    for (UINT i = 0; i < count; ++i) {
        Com<IMMDevice> device;
        // An endpoint that cannot be fetched is skipped, so one vanished device does not spoil the
        // list; a failure to read its id in describe still throws.
        if (SUCCEEDED(collection->Item(i, device.out())))
            devices.push_back(describe(device.get(), prefix));
    }
    return devices;
}

class WasapiStream : public AudioCaptureStream
{
public:
    WasapiStream(IMMDeviceEnumerator *enumerator, const AudioDevice &device, int sample_rate, int channels)
        : _sample_rate(sample_rate)
        , _channels(channels)
    {
        const bool loopback = starts_with(device.id, LOOPBACK_PREFIX);
        const std::size_t skip = std::string(loopback ? LOOPBACK_PREFIX : CAPTURE_PREFIX).size();
        if (!loopback && !starts_with(device.id, CAPTURE_PREFIX))
            throw AudioLayerError("Unknown audio device: " + device.name);
        if (sample_rate <= 0 || channels <= 0)
            throw AudioLayerError("Invalid audio format requested.");

        Com<IMMDevice> endpoint;
        check(enumerator->GetDevice(wide(device.id.substr(skip)).c_str(), endpoint.out()),
              "Opening audio device " + device.name);
        check(endpoint->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void **>(_client.out())),
              "Opening audio device " + device.name);

        // For stereo at 48000 Hz a frame is 2 * 4 = 8 bytes and a second is 48000 * 8 = 384000
        // bytes. These fields have to agree with each other for Initialize to accept the format.
        WAVEFORMATEXTENSIBLE format {};
        format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        format.Format.nChannels = WORD(channels);
        format.Format.nSamplesPerSec = DWORD(sample_rate);
        format.Format.wBitsPerSample = 32;
        format.Format.nBlockAlign = WORD(channels * 4);
        format.Format.nAvgBytesPerSec = DWORD(sample_rate) * format.Format.nBlockAlign;
        format.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
        format.Samples.wValidBitsPerSample = 32;
        // Only mono and stereo name their speakers; for more channels the mask 0 leaves the
        // positions unassigned.
        format.dwChannelMask = channels == 1 ? SPEAKER_FRONT_CENTER
            : channels == 2                  ? SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT
                                             : 0;
        format.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;

        // The engine converts from the device's mix format to the one asked for; when it cannot, the caller
        // learns which format was refused and may try another channel count.
        DWORD flags = AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
        if (loopback)
            flags |= AUDCLNT_STREAMFLAGS_LOOPBACK;
        const HRESULT hr = _client->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, BUFFER_DURATION, 0,
                                               reinterpret_cast<WAVEFORMATEX *>(&format), nullptr);
        if (FAILED(hr))
            throw AudioLayerError(device.name + " refused 32-bit float audio at " + std::to_string(sample_rate)
                                  + " Hz with " + std::to_string(channels) + " channel(s) (" + hresult_text(hr) + ")");
        check(_client->GetService(__uuidof(IAudioCaptureClient), reinterpret_cast<void **>(_capture.out())),
              "Opening the capture service");
        check(_client->Start(), "Starting audio capture");
        // Taken right after Start, as the zero point from which _fill_silence_gap works out how
        // much audio is due.
        _started = std::chrono::steady_clock::now();
    }

    ~WasapiStream() override
    {
        // Ends the capture before the members release their COM references. If the constructor
        // throws, this destructor does not run and the Com members alone clean up.
        if (_client)
            _client->Stop();
    }

    std::vector<float> read(std::size_t frames) override
    {
        // Reading may happen on a different thread than opening, and that thread needs COM as
        // well.
        ensure_com();
        const std::size_t wanted = frames * std::size_t(_channels);
        while (_pending.size() < wanted) {
            UINT32 packet = 0;
            check(_capture->GetNextPacketSize(&packet), "Reading audio");
            if (packet == 0) {
                _fill_silence_gap();
                // The silence just added may already complete the block; otherwise a short sleep
                // keeps the loop from spinning until the next packet.
                if (_pending.size() < wanted)
                    Sleep(5);
                continue;
            }
            BYTE *data = nullptr;
            UINT32 count = 0;
            DWORD flags = 0;
            check(_capture->GetBuffer(&data, &count, &flags, nullptr, nullptr), "Reading audio");
            const std::size_t samples = std::size_t(count) * std::size_t(_channels);
            // With the silent flag set the buffer contents have no meaning, so zeros are stored
            // instead of the data.
            if (flags & AUDCLNT_BUFFERFLAGS_SILENT) {
                _pending.insert(_pending.end(), samples, 0.0f);
            } else {
                const float *first = reinterpret_cast<const float *>(data);
                _pending.insert(_pending.end(), first, first + samples);
            }
            // Counted in frames, not samples, to match what _fill_silence_gap expects. The data
            // pointer is valid only until ReleaseBuffer, so the samples are copied before it.
            _delivered += count;
            _capture->ReleaseBuffer(count);
        }
        // Samples past the block stay in _pending for the next read: with 960 wanted and 1200
        // pending, 240 remain.
        std::vector<float> block(_pending.begin(), _pending.begin() + std::ptrdiff_t(wanted));
        _pending.erase(_pending.begin(), _pending.begin() + std::ptrdiff_t(wanted));
        return block;
    }

    int channels() const override { return _channels; }

private:
    // A loopback stream delivers nothing at all while nothing plays. Without this a read would block for as
    // long as the computer is silent; the missing time is handed on as silence instead.
    void _fill_silence_gap()
    {
        // At 48000 Hz, 48000 frames are due after one second. With 40000 delivered the shortfall
        // exceeds the slack of 4800, so 8000 frames are added, which is 16000 zeros in stereo. The
        // tenth of a second of slack keeps ordinary packet delay from being taken for silence.
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - _started).count();
        const auto expected = static_cast<std::uint64_t>(elapsed * _sample_rate);
        const auto slack = static_cast<std::uint64_t>(_sample_rate / 10);
        if (expected > _delivered + slack) {
            const std::uint64_t missing = expected - _delivered;
            _pending.insert(_pending.end(), std::size_t(missing) * std::size_t(_channels), 0.0f);
            // Counting the silence as delivered keeps the same gap from being filled again at the
            // next empty poll.
            _delivered += missing;
        }
    }

    int _sample_rate;
    int _channels;
    Com<IAudioClient> _client;
    Com<IAudioCaptureClient> _capture;
    // Interleaved samples received but not yet returned by read.
    std::vector<float> _pending;
    // Frames queued so far, filled-in silence included.
    std::uint64_t _delivered = 0;
    std::chrono::steady_clock::time_point _started;
};

class WasapiLayer : public SystemAudioLayer
{
public:
    std::optional<AudioDevice> default_output() override
    {
        Com<IMMDeviceEnumerator> enumerator = make_enumerator();
        Com<IMMDevice> device;
        const HRESULT hr = enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device.out());
        // Having no output device is a normal answer here; other failures throw.
        if (hr == E_NOTFOUND)
            return std::nullopt;
        check(hr, "Finding the default output device");
        return describe(device.get(), LOOPBACK_PREFIX);
    }

    std::optional<AudioDevice> capture_device_for(const std::string &name, bool include_loopback) override
    {
        // Loopback devices come first so that an output's name yields that output's loopback.
        std::vector<AudioDevice> devices;
        Com<IMMDeviceEnumerator> enumerator = make_enumerator();
        if (include_loopback)
            devices = endpoints(enumerator.get(), eRender, LOOPBACK_PREFIX);
        const std::vector<AudioDevice> inputs = endpoints(enumerator.get(), eCapture, CAPTURE_PREFIX);
        devices.insert(devices.end(), inputs.begin(), inputs.end());
        const std::string wanted = lower_ascii(name);
        // An exact match, by name without regard to ASCII case or by the full prefixed id, wins
        // over a partial match anywhere in the list.
        for (const AudioDevice &device : devices)
            if (lower_ascii(device.name) == wanted || device.id == name)
                return device;
        // The empty name is kept out because it is found in every text and would pick the first
        // device.
        for (const AudioDevice &device : devices)
            if (!wanted.empty() && lower_ascii(device.name).find(wanted) != std::string::npos)
                return device;
        return std::nullopt;
    }

    std::vector<AudioDevice> capture_devices(bool include_loopback) override
    {
        Com<IMMDeviceEnumerator> enumerator = make_enumerator();
        std::vector<AudioDevice> devices = endpoints(enumerator.get(), eCapture, CAPTURE_PREFIX);
        if (!include_loopback)
            return devices;
        std::vector<AudioDevice> outputs = endpoints(enumerator.get(), eRender, LOOPBACK_PREFIX);
        // The default output's loopback leads the list; the other outputs follow the inputs.
        Com<IMMDevice> default_device;
        if (SUCCEEDED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, default_device.out()))) {
            const AudioDevice current = describe(default_device.get(), LOOPBACK_PREFIX);
            if (const auto found = std::find(outputs.begin(), outputs.end(), current); found != outputs.end()) {
                // Removed from the outputs before it is put in front, so that it is not listed
                // twice.
                outputs.erase(found);
                devices.insert(devices.begin(), current);
            }
        }
        devices.insert(devices.end(), outputs.begin(), outputs.end());
        return devices;
    }

    std::vector<AudioDevice> output_devices() override
    {
        Com<IMMDeviceEnumerator> enumerator = make_enumerator();
        return endpoints(enumerator.get(), eRender, LOOPBACK_PREFIX);
    }

    std::unique_ptr<AudioCaptureStream> open(const AudioDevice &device, int sample_rate, int channels) override
    {
        Com<IMMDeviceEnumerator> enumerator = make_enumerator();
        return std::make_unique<WasapiStream>(enumerator.get(), device, sample_rate, channels);
    }
};

} // namespace

std::shared_ptr<SystemAudioLayer> system_audio_layer()
{
    // The result is thrown away: the call makes a system where WASAPI cannot be opened throw here
    // rather than at the first use of the layer.
    make_enumerator();
    return std::make_shared<WasapiLayer>();
}

} // namespace murmex::platform
