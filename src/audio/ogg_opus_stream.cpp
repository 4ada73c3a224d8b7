/*
 * Encodes audio to Opus packets as it arrives and later wraps a chosen stretch of them in an Ogg
 * container. append() mixes to mono, resamples when Opus does not take the rate, and passes the
 * samples to _encode(), which cuts them into 20 ms packets and holds the remainder in _pending.
 * file() first has _finish_encoding() pad the end, then works out which packets cover the stretch
 * and feeds them to OggWriter. Once file() has run, append() ignores further blocks.
 */
#include "audio/ogg_opus_stream.h"

#include "audio/audio_error.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <ogg/ogg.h>
#include <opus/opus.h>

namespace murmex::audio
{

namespace
{

constexpr int BITRATE = 24000;
// Ogg/Opus counts positions at 48 kHz whatever rate the encoder runs at, so file() does its sums
// in this unit.
constexpr int GRANULE_RATE = 48000;
constexpr int PACKET_48K = GRANULE_RATE / 50;
// How long a decoder needs, started mid-stream, before its output is right.
constexpr long long PRE_ROLL_48K = GRANULE_RATE * 80 / 1000;
// At 24000 bit/s a 20 ms packet averages 60 bytes, so this leaves ample room for larger ones.
constexpr int MAX_PACKET_BYTES = 1500;

// The argument's type sets how many bytes are written, so callers must pass exactly the width the
// header field has.
void append_le(QByteArray &bytes, auto value)
{
    char raw[sizeof(value)];
    qToLittleEndian(value, raw);
    bytes.append(raw, sizeof(value));
}

QByteArray opus_head(std::uint16_t pre_skip, std::uint32_t input_rate, std::int16_t gain_q8)
{
    QByteArray head("OpusHead");
    head.append(char(1)); // version
    head.append(char(1)); // channels
    append_le(head, pre_skip);
    append_le(head, input_rate);
    append_le(head, gain_q8);
    head.append(char(0)); // one mono stream, no channel mapping table
    return head;
}

QByteArray opus_tags()
{
    const QByteArray vendor = QByteArray("murmex ") + opus_get_version_string();
    QByteArray tags("OpusTags");
    append_le(tags, static_cast<std::uint32_t>(vendor.size()));
    tags.append(vendor);
    append_le(tags, std::uint32_t { 0 });
    return tags;
}

// Q7.8 dB that bring `peak` to full scale; none for digital silence.
std::int16_t normalising_gain(float peak)
{
    // Written as a negation so that NaN also gets no gain.
    if (!(peak > 0.0f))
        return 0;
    // A peak of 0.5 needs 6.02 dB, stored as 6.02 * 256 = 1541. A peak above 1 would need a
    // negative gain and is clamped to 0, so it is not turned down.
    const double decibels = -20.0 * std::log10(static_cast<double>(peak));
    return static_cast<std::int16_t>(std::clamp(std::lround(decibels * 256.0), 0L, 32767L));
}

class OggWriter
{
public:
    // The serial number tells apart streams within one file; this writer puts a single stream in
    // each, so a constant is enough.
    OggWriter() { ogg_stream_init(&_stream, 0x4d524d58); }
    ~OggWriter() { ogg_stream_clear(&_stream); }

    void packet(const QByteArray &data, long long granule, bool last, bool flush)
    {
        ogg_packet packet {};
        packet.packet = reinterpret_cast<unsigned char *>(const_cast<char *>(data.constData()));
        packet.bytes = data.size();
        packet.b_o_s = _packet_number == 0;
        packet.e_o_s = last;
        packet.granulepos = granule;
        packet.packetno = _packet_number++;
        // libogg copies the packet's bytes here, so `data` need not outlive the call.
        ogg_stream_packetin(&_stream, &packet);
        ogg_page page;
        // With `flush` the page is closed right after this packet; otherwise libogg gives out a
        // page only when it has gathered enough, and the rest waits inside the stream.
        while (flush ? ogg_stream_flush(&_stream, &page) : ogg_stream_pageout(&_stream, &page))
            take(page);
    }

    // Flushes the page still being filled, then moves the bytes out, which is why it can only be
    // called on a writer that is given up.
    QByteArray bytes() &&
    {
        ogg_page page;
        while (ogg_stream_flush(&_stream, &page))
            take(page);
        return std::move(_bytes);
    }

private:
    void take(const ogg_page &page)
    {
        // The page points into libogg's own buffers, which later calls on the stream may reuse, so
        // it is copied at once.
        _bytes.append(reinterpret_cast<const char *>(page.header), page.header_len);
        _bytes.append(reinterpret_cast<const char *>(page.body), page.body_len);
    }

    ogg_stream_state _stream;
    long long _packet_number = 0;
    QByteArray _bytes;
};

} // namespace

int OggOpusStream::coded_rate(long long sample_rate)
{
    for (int rate : { 8000, 12000, 16000, 24000, 48000 })
        if (sample_rate == rate)
            return rate;
    // For example, 44100 Hz is not in the list and is coded at 48000 Hz.
    return GRANULE_RATE;
}

OggOpusStream::OggOpusStream(long long sample_rate)
    : _sample_rate(sample_rate)
    , _coded_rate(coded_rate(sample_rate))
    , _frame(_coded_rate / 50)
    , _encoder(nullptr, opus_encoder_destroy)
{
    int error = OPUS_OK;
    _encoder.reset(opus_encoder_create(_coded_rate, 1, OPUS_APPLICATION_VOIP, &error));
    if (error != OPUS_OK || !_encoder)
        throw AudioError(
            QStringLiteral("Opus encoder could not start: %1").arg(QString::fromUtf8(opus_strerror(error))));
    opus_encoder_ctl(_encoder.get(), OPUS_SET_BITRATE(BITRATE));
    opus_encoder_ctl(_encoder.get(), OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    // The encoder's delay, in samples at the coded rate: _finish_encoding() pads by it and file()
    // skips it.
    opus_int32 lookahead = 0;
    opus_encoder_ctl(_encoder.get(), OPUS_GET_LOOKAHEAD(&lookahead));
    _lookahead = lookahead;
}

OggOpusStream::~OggOpusStream() = default;

void OggOpusStream::append(const AudioBuffer &block)
{
    if (_finished)
        return;
    // A channel count of zero or less is taken as one, which keeps the divisions below valid.
    // Samples short of a whole frame at the end are dropped.
    const auto channels = static_cast<std::size_t>(std::max(1, block.channels));
    const std::size_t frames = block.samples.size() / channels;
    std::vector<float> mono(frames);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        float sum = 0.0f;
        for (std::size_t channel = 0; channel < channels; ++channel)
            sum += block.samples[frame * channels + channel];
        mono[frame] = sum / static_cast<float>(channels);
    }
    _frames += frames;
    const float *input = mono.data();
    if (_coded_rate == _sample_rate) {
        _encode(input, frames);
        return;
    }
    // Output sample n sits at input position n * step; each is drawn from the two input samples around it.
    const double step = static_cast<double>(_sample_rate) / GRANULE_RATE;
    const std::size_t end = _consumed + frames;
    std::vector<float> resampled;
    resampled.reserve(static_cast<std::size_t>(static_cast<double>(frames) / step) + 2);
    // Indexes count from the start of the recording. The only one below _consumed that can be
    // asked for is the last sample of the block before, because the loop below stops only once its
    // lower neighbour is that sample or a later one.
    const auto at = [&](std::size_t index) { return index < _consumed ? _previous : input[index - _consumed]; };
    // Both neighbours must have arrived. At 44100 Hz the step is 0.91875, so a first block of 2205
    // frames gives 2399 outputs; the next falls at about 2204.08 and waits for sample 2205, the
    // first of the following block.
    while (static_cast<std::size_t>(_next_position) + 1 < end) {
        const auto below = static_cast<std::size_t>(_next_position);
        const auto fraction = static_cast<float>(_next_position - static_cast<double>(below));
        resampled.push_back(at(below) * (1.0f - fraction) + at(below + 1) * fraction);
        _next_position += step;
    }
    // An empty block must leave the remembered sample as it was.
    if (frames > 0)
        _previous = input[frames - 1];
    _consumed = end;
    _encode(resampled.data(), resampled.size());
}

void OggOpusStream::_encode(const float *samples, std::size_t count)
{
    _pending.insert(_pending.end(), samples, samples + count);
    std::size_t offset = 0;
    unsigned char packet[MAX_PACKET_BYTES];
    // At 16 kHz a packet takes 320 samples, so a first block of 800 gives two packets and leaves
    // 160 pending for the next call.
    while (_pending.size() - offset >= static_cast<std::size_t>(_frame)) {
        const opus_int32 size
            = opus_encode_float(_encoder.get(), _pending.data() + offset, _frame, packet, MAX_PACKET_BYTES);
        if (size < 0)
            throw AudioError(QStringLiteral("Opus encoding failed: %1").arg(QString::fromUtf8(opus_strerror(size))));
        _packets.emplace_back(reinterpret_cast<const char *>(packet), size);
        offset += static_cast<std::size_t>(_frame);
        _coded_samples += static_cast<std::size_t>(_frame);
    }
    // The used samples are removed once after the loop, so the remainder is moved only one time.
    _pending.erase(_pending.begin(), _pending.begin() + static_cast<std::ptrdiff_t>(offset));
}

void OggOpusStream::_finish_encoding()
{
    // Lets file() be called again for another stretch without padding the end twice.
    if (_finished)
        return;
    // Silence past the end pushes the encoder's look-ahead out and fills the last packet.
    const std::size_t wanted = _coded_samples + _pending.size() + static_cast<std::size_t>(_lookahead);
    // Rounds up to whole packets. With 640 samples coded, 160 pending, a look-ahead of 104 and
    // packets of 320, 904 are wanted and 960 are made, so 160 zeros are added and _pending ends up
    // empty.
    const std::size_t whole = (wanted + static_cast<std::size_t>(_frame) - 1) / static_cast<std::size_t>(_frame)
        * static_cast<std::size_t>(_frame);
    const std::vector<float> silence(whole - _coded_samples - _pending.size(), 0.0f);
    _encode(silence.data(), silence.size());
    _finished = true;
}

QByteArray OggOpusStream::file(std::size_t first, std::size_t last, float peak)
{
    _finish_encoding();
    // Clamping in this order keeps first <= last <= _frames, so an inverted range becomes an empty
    // one.
    last = std::min(last, _frames);
    first = std::min(first, last);
    const auto to_48k = [&](std::size_t frames) {
        return static_cast<long long>(std::llround(static_cast<double>(frames) * GRANULE_RATE / _sample_rate));
    };
    // The division is exact because each rate coded_rate() returns divides 48000.
    const long long lookahead = static_cast<long long>(_lookahead) * (GRANULE_RATE / _coded_rate);
    const long long start = to_48k(first) + lookahead;
    // Example at 16 kHz with a look-ahead of 104 and frames 16000 to 32000: start is 48000 + 312 =
    // 48312, the first packet is (48312 - 3840) / 960 = 46, and pre_skip is 48312 - 44160 = 4152.
    // Near the beginning the packet is held at 0 and pre_skip is simply start.
    const long long first_packet = std::max(0LL, (start - PRE_ROLL_48K) / PACKET_48K);
    const long long pre_skip = start - first_packet * PACKET_48K;
    const long long end_granule = pre_skip + to_48k(last) - to_48k(first);
    const long long available = static_cast<long long>(_packets.size()) - first_packet;
    // Continuing the example, end_granule is 4152 + 48000 = 52152, which takes 55 packets. At
    // least one is asked for, so an empty range still yields an audio packet to carry the end
    // mark.
    const long long count = std::min(available, std::max(1LL, (end_granule + PACKET_48K - 1) / PACKET_48K));

    OggWriter writer;
    // Both headers are flushed onto pages of their own with granule 0, as Ogg/Opus requires, so
    // audio starts on a fresh page.
    writer.packet(opus_head(static_cast<std::uint16_t>(pre_skip), static_cast<std::uint32_t>(_sample_rate),
                            normalising_gain(peak)),
                  0, false, true);
    writer.packet(opus_tags(), 0, false, true);
    for (long long i = 0; i < count; ++i) {
        const bool final = i + 1 == count;
        // Granules count from the first packet written, not from the start of the recording. The
        // last one is the exact end, 52152 rather than 55 * 960 = 52800 in the example, which
        // tells the decoder to drop the final 648 samples.
        const long long granule = final ? end_granule : (i + 1) * PACKET_48K;
        writer.packet(_packets[static_cast<std::size_t>(first_packet + i)], granule, final, false);
    }
    return std::move(writer).bytes();
}

} // namespace murmex::audio
