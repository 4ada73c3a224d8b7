/*
 * Opens the default input device through PortAudio and passes its sample blocks to a callback for
 * as long as the object lives. The constructor checks the session, looks up the device, then opens
 * and starts the stream; a failure at any of these steps ends in microphone_failed(), which
 * throws. on_input() runs on PortAudio's thread and reaches the caller's function through the
 * sink.
 */
#include "audio/microphone_capture.h"

#include "audio/audio_error.h"
#include "audio/system_audio.h"
#include "platform/system_audio_layer.h"

#include <portaudio.h>

namespace murmex::audio
{

namespace
{

QString portaudio_error_text(PaError error)
{
    QString text = QString::fromUtf8(Pa_GetErrorText(error));
    // This code only says that the host API failed, so the host's own text is added in parentheses
    // when there is one.
    if (error == paUnanticipatedHostError) {
        const PaHostErrorInfo *host = Pa_GetLastHostErrorInfo();
        if (host && host->errorText && *host->errorText)
            text += QStringLiteral(" (%1)").arg(QString::fromUtf8(host->errorText));
    }
    return text;
}

// Without a sound server the microphone layer only reports a missing or failing device; the real cause is named.
[[noreturn]] void microphone_failed(const QString &message)
{
    // The device list itself is not used; the call is a probe that throws when the sound server is
    // unreachable. Any other exception is swallowed so that the caller's message is the one
    // thrown.
    try {
        platform::system_audio_layer()->output_devices();
    } catch (const platform::SoundServerUnavailable &error) {
        throw AudioError(_sound_server_hint(QStringLiteral("The microphone"), error));
    } catch (const std::exception &) {
    }
    throw AudioError(message);
}

} // namespace

struct MicrophoneSink {
    int channels;
    MicrophoneCapture::Block on_block;
};

namespace
{

int on_input(const void *input, void *, unsigned long frames, const PaStreamCallbackTimeInfo *, PaStreamCallbackFlags,
             void *user_data)
{
    const auto *sink = static_cast<const MicrophoneSink *>(user_data);
    if (!input)
        return paContinue;
    const auto *samples = static_cast<const float *>(input);
    // PortAudio counts frames, not samples: 800 frames of 2 channels are 1600 interleaved floats.
    // They are copied because the input buffer is valid only during the callback.
    sink->on_block({ { samples, samples + frames * static_cast<unsigned long>(sink->channels) }, sink->channels });
    return paContinue;
}

} // namespace

MicrophoneCapture::MicrophoneCapture(long long sample_rate, int channels, std::size_t frames_per_block, Block on_block)
    : _sink(std::make_unique<MicrophoneSink>(MicrophoneSink { channels, std::move(on_block) }))
{
    if (!_session.ok())
        microphone_failed(_session.error());
    const PaDeviceIndex device = Pa_GetDefaultInputDevice();
    const PaDeviceInfo *info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
    if (!info)
        microphone_failed(QStringLiteral("No microphone found: the system has no default input device."));

    PaStreamParameters parameters {};
    parameters.device = device;
    parameters.channelCount = channels;
    parameters.sampleFormat = paFloat32;
    parameters.suggestedLatency = info->defaultLowInputLatency;
    PaStream *stream = nullptr;
    PaError error = Pa_OpenStream(&stream, &parameters, nullptr, static_cast<double>(sample_rate), frames_per_block,
                                  paNoFlag, &on_input, _sink.get());
    if (error == paNoError) {
        // A stream that opened but did not start is closed here, since the destructor does not run
        // when a constructor throws.
        error = Pa_StartStream(stream);
        if (error != paNoError)
            Pa_CloseStream(stream);
    }
    if (error != paNoError)
        microphone_failed(QStringLiteral("Microphone capture failed: %1").arg(portaudio_error_text(error)));
    _stream = stream;
}

MicrophoneCapture::~MicrophoneCapture()
{
    // Aborting does not wait for pending buffers. The stream must be closed before the members go,
    // because its callback uses _sink and PortAudio itself is kept up by _session.
    Pa_AbortStream(_stream);
    Pa_CloseStream(_stream);
}

} // namespace murmex::audio
