#include "speech/microphone_source.h"

#include "audio/portaudio_session.h"

#include <portaudio.h>
#include <stdexcept>
#include <vector>

namespace murmex::speech
{

namespace
{

[[noreturn]] void fail(PaError error)
{
    throw std::runtime_error(std::string("Microphone error: ") + Pa_GetErrorText(error));
}

// Stops and closes the stream however the capture loop is left.
struct OpenStream {
    PaStream *stream = nullptr;
    ~OpenStream()
    {
        if (!stream)
            return;
        Pa_StopStream(stream);
        Pa_CloseStream(stream);
    }
};

} // namespace

MicrophoneSource::MicrophoneSource(int sample_rate, int chunk_frames)
    : _sample_rate(sample_rate)
    , _chunk_frames(chunk_frames)
{
}

void MicrophoneSource::run(const std::atomic<bool> &stop, const Deliver &deliver, const Report &)
{
    audio::PortAudioSession portaudio;
    if (!portaudio.ok())
        throw std::runtime_error(portaudio.error().toStdString());

    OpenStream open;
    PaError error = Pa_OpenDefaultStream(&open.stream, 1, 0, paInt16, _sample_rate, _chunk_frames, nullptr, nullptr);
    if (error != paNoError) {
        open.stream = nullptr;
        fail(error);
    }
    if ((error = Pa_StartStream(open.stream)) != paNoError)
        fail(error);

    std::vector<int16_t> samples(_chunk_frames);
    while (!stop) {
        error = Pa_ReadStream(open.stream, samples.data(), _chunk_frames);
        // An overflow only means some input was lost while the loop was busy; the stream itself is fine.
        if (error != paNoError && error != paInputOverflowed)
            fail(error);
        deliver(QByteArray(reinterpret_cast<const char *>(samples.data()), qsizetype(samples.size() * 2)));
    }
}

} // namespace murmex::speech
