#pragma once

#include "audio/audio_buffer.h"

#include <QByteArray>
#include <cstddef>
#include <memory>
#include <vector>

struct OpusEncoder;

namespace murmex::audio
{

// Mono Opus at 24 kbit/s, encoded a block at a time while the audio is captured; file() then packs the packets of
// any stretch of it into an Ogg/Opus file without encoding again. The stretch is cut at packet edges and made exact
// by the stream's pre-skip and its last granule position, which every Ogg/Opus decoder honours; a stretch that
// starts late keeps 80 ms of packets before it so the decoder has settled by its first sample. The loudest sample
// of the stretch sets the header's output gain, so the decoded audio is peak-normalised as the WAV file is. Only
// the packets are kept, about 3 kB per second: the recording itself stays with whoever captured it.
class OggOpusStream
{
public:
    explicit OggOpusStream(long long sample_rate);
    ~OggOpusStream();
    OggOpusStream(const OggOpusStream &) = delete;
    OggOpusStream &operator=(const OggOpusStream &) = delete;

    // Channels are averaged to mono. Throws AudioError when the encoder fails.
    void append(const AudioBuffer &block);
    // Frames [first, last) of everything appended, at the recording's rate, whose loudest sample is `peak`. Ends the
    // encoding: append no more after.
    QByteArray file(std::size_t first, std::size_t last, float peak);

    // The rate Opus runs at: the recording's when Opus takes it, else 48 kHz after resampling.
    static int coded_rate(long long sample_rate);

private:
    void _encode(const float *samples, std::size_t count);
    void _finish_encoding();

    long long _sample_rate;
    int _coded_rate;
    int _frame; // samples per 20 ms packet at the coded rate
    int _lookahead = 0;
    std::unique_ptr<OpusEncoder, void (*)(OpusEncoder *)> _encoder;
    std::size_t _frames = 0; // appended, at the recording's rate
    std::vector<float> _pending; // coded-rate samples short of a whole packet
    std::vector<QByteArray> _packets;
    std::size_t _coded_samples = 0;
    bool _finished = false;
    // Linear resampling state: the last input sample and where the next output falls, in input samples.
    float _previous = 0.0f;
    double _next_position = 0.0;
    std::size_t _consumed = 0;
};

} // namespace murmex::audio
