/*
 * Decodes a whole upload file in memory, choosing the decoder by the first four bytes and not by
 * the name. The Opus path takes pages from libogg, packets from the pages and samples from
 * libopus, then trims both ends; the FLAC path lets libFLAC pull bytes and push samples through
 * callbacks that share one FlacInput. Failures of either path end in unreadable(), which throws.
 * reencode_upload() passes the result to write_upload() as a single block.
 */
#include "audio/upload_reader.h"

#include "audio/audio_error.h"
#include "audio/ogg_opus_stream.h"
#include "audio/upload_file.h"

#include <FLAC/stream_decoder.h>
#include <QFile>
#include <QtEndian>
#include <cstring>
#include <memory>
#include <ogg/ogg.h>
#include <opus/opus.h>

namespace murmex::audio
{

namespace
{

constexpr int GRANULE_RATE = 48000;
constexpr int MAX_PACKET_SAMPLES = 5760; // 120 ms at 48 kHz

[[noreturn]] void unreadable(const QString &path)
{
    throw AudioError(QStringLiteral("Could not read the recording file: ") + path);
}

ReadUpload read_opus(const QByteArray &bytes, const QString &path)
{
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    ogg_stream_state stream {};
    bool stream_open = false;
    std::unique_ptr<OpusDecoder, void (*)(OpusDecoder *)> decoder(nullptr, opus_decoder_destroy);
    // The Ogg states are C structs without destructors, so this must run before each throw in the
    // loop and once after it; the decoder frees itself.
    const auto release = [&] {
        if (stream_open)
            ogg_stream_clear(&stream);
        ogg_sync_clear(&sync);
    };
    // The whole file goes into the sync buffer at once, so the page loop never has to supply more
    // data.
    char *buffer = ogg_sync_buffer(&sync, bytes.size());
    std::memcpy(buffer, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    ogg_sync_wrote(&sync, bytes.size());

    ReadUpload read;
    long long pre_skip = 0;
    long long last_granule = -1;
    int scale = 1;
    long long packets = 0;
    std::vector<float> pcm(MAX_PACKET_SAMPLES);
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        if (!stream_open) {
            // The stream takes the serial number of the first page; pagein then refuses pages of
            // another stream, and those are skipped.
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            stream_open = true;
        }
        if (ogg_stream_pagein(&stream, &page) != 0)
            continue;
        // Checked before this page's packets are taken, so the pages that carry the two header
        // packets do not count. A negative position means that no packet ends on the page.
        if (ogg_page_granulepos(&page) >= 0 && packets >= 2)
            last_granule = ogg_page_granulepos(&page);
        ogg_packet packet;
        while (ogg_stream_packetout(&stream, &packet) == 1) {
            const long long number = packets++;
            if (number == 0) {
                // 19 bytes is the shortest OpusHead, which covers the fields read below up to the
                // gain at 16; byte 9 is the channel count, and only mono is accepted.
                if (packet.bytes < 19 || std::memcmp(packet.packet, "OpusHead", 8) != 0 || packet.packet[9] != 1) {
                    release();
                    unreadable(path);
                }
                pre_skip = qFromLittleEndian<quint16>(packet.packet + 10);
                const auto input_rate = qFromLittleEndian<quint32>(packet.packet + 12);
                read.sample_rate = OggOpusStream::coded_rate(input_rate);
                // Granules count at 48 kHz whatever the decoding rate: at 16000 Hz one decoded
                // sample stands for 3 of them.
                scale = GRANULE_RATE / static_cast<int>(read.sample_rate);
                int error = OPUS_OK;
                decoder.reset(opus_decoder_create(static_cast<opus_int32>(read.sample_rate), 1, &error));
                if (error != OPUS_OK) {
                    release();
                    unreadable(path);
                }
                // The header's gain is in 1/256 dB, the unit OPUS_SET_GAIN takes, so it is passed
                // on unconverted.
                opus_decoder_ctl(decoder.get(), OPUS_SET_GAIN(qFromLittleEndian<qint16>(packet.packet + 16)));
                continue;
            }
            if (number == 1)
                continue; // the tags
            // The buffer limit shrinks with the rate: 5760 / 3 = 1920 samples are 120 ms at 16
            // kHz.
            const int samples = opus_decode_float(decoder.get(), packet.packet, static_cast<opus_int32>(packet.bytes),
                                                  pcm.data(), MAX_PACKET_SAMPLES / scale, 0);
            if (samples < 0) {
                release();
                unreadable(path);
            }
            read.audio.samples.insert(read.audio.samples.end(), pcm.begin(), pcm.begin() + samples);
        }
    }
    release();
    // last_granule is still -1 when no audio page was found, so a file with headers alone is
    // rejected here as well.
    if (!decoder || last_granule < pre_skip)
        unreadable(path);
    std::vector<float> &samples = read.audio.samples;
    // The decoder's lead-in is dropped first: a pre-skip of 312 at scale 3 removes 104 samples.
    const auto skip = std::min(samples.size(), static_cast<std::size_t>(pre_skip / scale));
    samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(skip));
    // The last packet may run past the end of the recording. A last granule of 48312 less 312,
    // divided by 3, keeps 16000 samples; the minimum stops a short file from being padded with
    // zeros.
    samples.resize(std::min(samples.size(), static_cast<std::size_t>((last_granule - pre_skip) / scale)));
    return read;
}

// State handed to the libFLAC callbacks as their untyped data pointer. It refers to the caller's
// bytes and result, so both must outlive the decoding.
struct FlacInput {
    const QByteArray &bytes;
    qsizetype position = 0;
    ReadUpload &read;
    bool failed = false;
};

// Shares its name with the reader further down; the callback type that init_stream expects selects
// this overload.
FLAC__StreamDecoderReadStatus read_flac(const FLAC__StreamDecoder *, FLAC__byte buffer[], size_t *size, void *data)
{
    auto *input = static_cast<FlacInput *>(data);
    const qsizetype count = std::min<qsizetype>(static_cast<qsizetype>(*size), input->bytes.size() - input->position);
    *size = static_cast<size_t>(std::max<qsizetype>(count, 0));
    if (count <= 0)
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    std::memcpy(buffer, input->bytes.constData() + input->position, *size);
    input->position += count;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus write_flac(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                          const FLAC__int32 *const channels[], void *data)
{
    ReadUpload &read = static_cast<FlacInput *>(data)->read;
    read.sample_rate = frame->header.sample_rate;
    read.audio.channels = static_cast<int>(frame->header.channels);
    // Full scale of signed samples: at 16 bits the factor is 1/32768, so 16384 becomes 0.5 and
    // -32768 becomes -1.0.
    const float scale = 1.0f / static_cast<float>(1u << (frame->header.bits_per_sample - 1));
    // libFLAC delivers one array per channel, while AudioBuffer holds the channels interleaved
    // frame by frame.
    for (unsigned i = 0; i < frame->header.blocksize; ++i)
        for (unsigned channel = 0; channel < frame->header.channels; ++channel)
            read.audio.samples.push_back(static_cast<float>(channels[channel][i]) * scale);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void flac_error(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *data)
{
    // libFLAC can resynchronise after an error and still report success, so the flag has to be
    // remembered for the check at the end.
    static_cast<FlacInput *>(data)->failed = true;
}

ReadUpload read_flac(const QByteArray &bytes, const QString &path)
{
    std::unique_ptr<FLAC__StreamDecoder, void (*)(FLAC__StreamDecoder *)> decoder(FLAC__stream_decoder_new(),
                                                                                  FLAC__stream_decoder_delete);
    ReadUpload read;
    FlacInput input { bytes, 0, read };
    const bool decoded = decoder
        && FLAC__stream_decoder_init_stream(decoder.get(), read_flac, nullptr, nullptr, nullptr, nullptr, write_flac,
                                            nullptr, flac_error, &input)
            == FLAC__STREAM_DECODER_INIT_STATUS_OK
        && FLAC__stream_decoder_process_until_end_of_stream(decoder.get());
    if (decoder)
        FLAC__stream_decoder_finish(decoder.get());
    // The rate is set only by write_flac, so it stays 0 for a file without an audio frame, which
    // is then refused.
    if (!decoded || input.failed || read.sample_rate <= 0)
        unreadable(path);
    return read;
}

} // namespace

ReadUpload read_upload(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        unreadable(path);
    const QByteArray bytes = file.readAll();
    if (bytes.startsWith("OggS"))
        return read_opus(bytes, path);
    if (bytes.startsWith("fLaC"))
        return read_flac(bytes, path);
    unreadable(path);
}

QString reencode_upload(const QString &path, config::UploadFormat format)
{
    const ReadUpload read = read_upload(path);
    // The rate is the one the file was decoded at, which for Opus may differ from that of the
    // capture.
    return write_upload(format, { read.audio }, 0, read.audio.frames(), read.sample_rate);
}

} // namespace murmex::audio
