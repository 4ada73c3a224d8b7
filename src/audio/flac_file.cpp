/*
 * Encodes interleaved float samples as a 16-bit FLAC file held in memory, using libFLAC's stream
 * encoder. The overload for capture blocks turns a frame range into a walk and hands it to the
 * overload that does the encoding. That one walks the samples twice, first for the count and peak,
 * then to convert and encode them, so a walk must deliver the same samples both times. The
 * encoder's output arrives through callbacks that share one Sink.
 */
#include "audio/flac_file.h"

#include "audio/audio_error.h"
#include "audio/wav_file.h"

#include <FLAC/stream_encoder.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace murmex::audio
{

namespace
{

// The file grows in memory; the encoder seeks back at the end to complete the stream header.
struct Sink {
    QByteArray bytes;
    qsizetype position = 0;
};

FLAC__StreamEncoderWriteStatus write_bytes(const FLAC__StreamEncoder *, const FLAC__byte buffer[], size_t size,
                                           uint32_t, uint32_t, void *data)
{
    auto *sink = static_cast<Sink *>(data);
    const auto length = static_cast<qsizetype>(size);
    // Grows only when a write passes the end, so a write after a seek back overwrites in place: 34
    // bytes at position 8 of 1000 leave the size at 1000.
    if (sink->position + length > sink->bytes.size())
        sink->bytes.resize(sink->position + length);
    std::memcpy(sink->bytes.data() + sink->position, buffer, size);
    sink->position += length;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus seek_to(const FLAC__StreamEncoder *, FLAC__uint64 offset, void *data)
{
    auto *sink = static_cast<Sink *>(data);
    // The end itself is a valid target, since the next write appends there; anything beyond would
    // leave a gap of unwritten bytes.
    if (offset > static_cast<FLAC__uint64>(sink->bytes.size()))
        return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    sink->position = static_cast<qsizetype>(offset);
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus tell(const FLAC__StreamEncoder *, FLAC__uint64 *offset, void *data)
{
    *offset = static_cast<FLAC__uint64>(static_cast<Sink *>(data)->position);
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

} // namespace

QByteArray flac_bytes(const std::vector<AudioBuffer> &blocks, std::size_t first, std::size_t last,
                      long long sample_rate)
{
    // The first block's channel count sets the sample offsets for all blocks, so they must share
    // it.
    const int channels = blocks.empty() ? 1 : std::max(1, blocks.front().channels);
    return flac_bytes(
        [&](const auto &each) {
            std::size_t frame = 0;
            for (const AudioBuffer &block : blocks) {
                const std::size_t frames = block.frames();
                // Clamping to the block and subtracting its start gives local frames. With blocks
                // of 100 and a range of 150 to 250, the first block gives 100 to 100 and is
                // skipped, the second 50 to 100, the third 0 to 50.
                const std::size_t from = std::clamp(first, frame, frame + frames) - frame;
                const std::size_t to = std::clamp(last, frame, frame + frames) - frame;
                const auto width = static_cast<std::size_t>(channels);
                if (to > from)
                    each(block.samples.data() + from * width, (to - from) * width);
                frame += frames;
            }
        },
        channels, sample_rate);
}

QByteArray flac_bytes(const SampleWalk &walk, int channels, long long sample_rate)
{
    std::size_t count = 0;
    double peak = 0.0;
    walk([&](const float *samples, std::size_t size) {
        count += size;
        for (std::size_t i = 0; i < size; ++i)
            peak = std::max(peak, std::fabs(static_cast<double>(samples[i])));
    });
    const auto width = static_cast<std::size_t>(std::max(1, channels));

    std::unique_ptr<FLAC__StreamEncoder, void (*)(FLAC__StreamEncoder *)> encoder(FLAC__stream_encoder_new(),
                                                                                  FLAC__stream_encoder_delete);
    if (!encoder)
        throw AudioError(QStringLiteral("FLAC encoder could not start."));
    FLAC__stream_encoder_set_channels(encoder.get(), static_cast<uint32_t>(width));
    FLAC__stream_encoder_set_bits_per_sample(encoder.get(), 16);
    FLAC__stream_encoder_set_sample_rate(encoder.get(), static_cast<uint32_t>(sample_rate));
    FLAC__stream_encoder_set_compression_level(encoder.get(), 5);
    // The estimate is per channel: 48000 interleaved stereo samples are 24000. Like the other
    // settings, it must be set before the stream is initialised.
    FLAC__stream_encoder_set_total_samples_estimate(encoder.get(), count / width);
    Sink sink;
    if (FLAC__stream_encoder_init_stream(encoder.get(), write_bytes, seek_to, tell, nullptr, &sink)
        != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        throw AudioError(QStringLiteral("FLAC encoder could not start."));
    // Converted a piece at a time, so encoding never needs a second copy of the whole recording in memory.
    const double divisor = divisor_for(peak);
    std::vector<FLAC__int32> piece;
    bool written = true;
    walk([&](const float *samples, std::size_t size) {
        piece.resize(size);
        for (std::size_t i = 0; i < size; ++i)
            piece[i] = pcm16_of(samples[i], divisor);
        // After one failure the remaining pieces are no longer encoded, though the walk runs on.
        // The encoder counts frames, so each piece must hold whole ones.
        written = written
            && FLAC__stream_encoder_process_interleaved(encoder.get(), piece.data(),
                                                        static_cast<uint32_t>(size / width));
    });
    // Finishing comes first even after a failed piece; it flushes the last frames and completes
    // the header, so the bytes are not a whole file before it.
    if (!FLAC__stream_encoder_finish(encoder.get()) || !written)
        throw AudioError(QStringLiteral("FLAC encoding failed."));
    return sink.bytes;
}

} // namespace murmex::audio
