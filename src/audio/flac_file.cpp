#include "audio/flac_file.h"

#include "audio/audio_error.h"
#include "audio/wav_file.h"

#include <FLAC/stream_encoder.h>
#include <algorithm>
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
    if (sink->position + length > sink->bytes.size())
        sink->bytes.resize(sink->position + length);
    std::memcpy(sink->bytes.data() + sink->position, buffer, size);
    sink->position += length;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus seek_to(const FLAC__StreamEncoder *, FLAC__uint64 offset, void *data)
{
    auto *sink = static_cast<Sink *>(data);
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
    AudioBuffer kept;
    kept.channels = blocks.empty() ? 1 : std::max(1, blocks.front().channels);
    std::size_t frame = 0;
    for (const AudioBuffer &block : blocks) {
        const std::size_t frames = block.frames();
        const std::size_t from = std::clamp(first, frame, frame + frames) - frame;
        const std::size_t to = std::clamp(last, frame, frame + frames) - frame;
        const auto channels = static_cast<std::size_t>(kept.channels);
        kept.samples.insert(kept.samples.end(), block.samples.begin() + static_cast<std::ptrdiff_t>(from * channels),
                            block.samples.begin() + static_cast<std::ptrdiff_t>(to * channels));
        frame += frames;
    }
    const std::vector<std::int16_t> pcm = to_pcm16(kept);
    const std::vector<FLAC__int32> samples(pcm.begin(), pcm.end());

    std::unique_ptr<FLAC__StreamEncoder, void (*)(FLAC__StreamEncoder *)> encoder(FLAC__stream_encoder_new(),
                                                                                  FLAC__stream_encoder_delete);
    if (!encoder)
        throw AudioError(QStringLiteral("FLAC encoder could not start."));
    FLAC__stream_encoder_set_channels(encoder.get(), static_cast<uint32_t>(kept.channels));
    FLAC__stream_encoder_set_bits_per_sample(encoder.get(), 16);
    FLAC__stream_encoder_set_sample_rate(encoder.get(), static_cast<uint32_t>(sample_rate));
    FLAC__stream_encoder_set_compression_level(encoder.get(), 5);
    FLAC__stream_encoder_set_total_samples_estimate(encoder.get(), kept.frames());
    Sink sink;
    if (FLAC__stream_encoder_init_stream(encoder.get(), write_bytes, seek_to, tell, nullptr, &sink)
        != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        throw AudioError(QStringLiteral("FLAC encoder could not start."));
    const bool written = samples.empty()
        || FLAC__stream_encoder_process_interleaved(encoder.get(), samples.data(),
                                                    static_cast<uint32_t>(kept.frames()));
    if (!FLAC__stream_encoder_finish(encoder.get()) || !written)
        throw AudioError(QStringLiteral("FLAC encoding failed."));
    return sink.bytes;
}

} // namespace murmex::audio
