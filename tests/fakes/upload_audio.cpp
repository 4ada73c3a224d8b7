/*
 * Turns the bytes of an uploaded audio file into mono float samples and a sample rate, so that a
 * test can measure what was sent. decode_upload picks a decoder by the first four bytes and hands
 * it one UploadAudio to fill; the decoders report trouble in its error text. WAV and FLAC keep
 * their first channel and Opus its left one, with no mixing here. Samples decoded before a failure
 * stay in the result, so having samples does not mean that decoding succeeded.
 */
#include "fakes/upload_audio.h"

#include <FLAC/stream_decoder.h>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <opusfile.h>

namespace murmex::fakes
{

namespace
{

void decode_wav(const QByteArray &bytes, UploadAudio &audio)
{
    // The samples are taken to start right behind a 44-byte header, so the offsets below are fixed
    // and this size check has to come before they are read.
    if (bytes.size() < 44 || bytes.mid(8, 4) != "WAVE") {
        audio.error = QStringLiteral("not a WAV file");
        return;
    }
    const int channels = qFromLittleEndian<quint16>(bytes.constData() + 22);
    audio.sample_rate = qFromLittleEndian<quint32>(bytes.constData() + 24);
    const auto *pcm = reinterpret_cast<const qint16 *>(bytes.constData() + 44);
    // Counts whole frames: 1044 bytes of stereo give 1000 / 2 / 2 = 250, and an incomplete last
    // frame is dropped. A channel count of 0 is divided as 1.
    const qsizetype frames = (bytes.size() - 44) / 2 / std::max(1, channels);
    for (qsizetype frame = 0; frame < frames; ++frame)
        audio.samples.push_back(qFromLittleEndian(pcm[frame * channels]) / 32768.0f);
}

// What the FLAC callbacks share through their data pointer: read_flac advances position,
// write_flac and flac_error fill audio. It holds references, so the bytes and the result must
// outlive the decoding.
struct FlacInput {
    const QByteArray &bytes;
    qsizetype position = 0;
    UploadAudio &audio;
};

FLAC__StreamDecoderReadStatus read_flac(const FLAC__StreamDecoder *, FLAC__byte buffer[], size_t *size, void *data)
{
    auto *input = static_cast<FlacInput *>(data);
    const auto count = std::min<qsizetype>(static_cast<qsizetype>(*size), input->bytes.size() - input->position);
    // Running out of input has to be told by the status together with a size of 0; that is what
    // lets the decoder finish its run.
    if (count <= 0) {
        *size = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    std::memcpy(buffer, input->bytes.constData() + input->position, static_cast<size_t>(count));
    input->position += count;
    *size = static_cast<size_t>(count);
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus write_flac(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                          const FLAC__int32 *const channels[], void *data)
{
    auto *input = static_cast<FlacInput *>(data);
    input->audio.sample_rate = frame->header.sample_rate;
    // Full scale follows the bit depth: 16-bit samples are multiplied by 1/32768, 24-bit ones by
    // 1/8388608.
    const float scale = 1.0f / float(1 << (frame->header.bits_per_sample - 1));
    for (unsigned i = 0; i < frame->header.blocksize; ++i)
        input->audio.samples.push_back(float(channels[0][i]) * scale);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// libFLAC can carry on after damage such as a lost sync, so an error may be set here even though
// the decoder reaches the end of the stream.
void flac_error(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus status, void *data)
{
    static_cast<FlacInput *>(data)->audio.error = QString::fromLatin1(FLAC__StreamDecoderErrorStatusString[status]);
}

void decode_flac(const QByteArray &bytes, UploadAudio &audio)
{
    std::unique_ptr<FLAC__StreamDecoder, void (*)(FLAC__StreamDecoder *)> decoder(FLAC__stream_decoder_new(),
                                                                                  FLAC__stream_decoder_delete);
    FlacInput input { bytes, 0, audio };
    if (FLAC__stream_decoder_init_stream(decoder.get(), read_flac, nullptr, nullptr, nullptr, nullptr, write_flac,
                                         nullptr, flac_error, &input)
            != FLAC__STREAM_DECODER_INIT_STATUS_OK
        || !FLAC__stream_decoder_process_until_end_of_stream(decoder.get()))
        audio.error = QStringLiteral("FLAC decoding failed");
    FLAC__stream_decoder_finish(decoder.get());
}

void decode_opus(const QByteArray &bytes, UploadAudio &audio)
{
    int error = 0;
    std::unique_ptr<OggOpusFile, void (*)(OggOpusFile *)> file(
        op_open_memory(reinterpret_cast<const unsigned char *>(bytes.constData()), static_cast<size_t>(bytes.size()),
                       &error),
        op_free);
    if (!file) {
        audio.error = QStringLiteral("not an Ogg/Opus stream (%1)").arg(error);
        return;
    }
    audio.sample_rate = 48000;
    // Holds 2880 stereo frames, 60 ms at 48 kHz; opusfile hands out longer packets over several
    // reads.
    std::vector<float> piece(5760);
    for (;;) {
        const int frames = op_read_float_stereo(file.get(), piece.data(), int(piece.size()));
        if (frames < 0) {
            audio.error = QStringLiteral("Opus decoding failed (%1)").arg(frames);
            return;
        }
        if (frames == 0)
            return;
        for (int i = 0; i < frames; ++i)
            audio.samples.push_back(piece[std::size_t(i) * 2]);
    }
}

} // namespace

// Both ends are clamped to the samples there are, so the default `to` means the end. With 48000
// samples at 48 kHz, rms(0.5, 2.0) covers samples 24000 to 47999; an empty or reversed range gives
// 0.
double UploadAudio::rms(double from, double to) const
{
    const auto begin = std::size_t(std::clamp(from * double(sample_rate), 0.0, double(samples.size())));
    const auto end = std::size_t(std::clamp(to * double(sample_rate), double(begin), double(samples.size())));
    double sum = 0;
    for (std::size_t i = begin; i < end; ++i)
        sum += double(samples[i]) * samples[i];
    return end > begin ? std::sqrt(sum / double(end - begin)) : 0.0;
}

UploadAudio decode_upload(const QByteArray &bytes)
{
    UploadAudio audio;
    // The format is set before decoding, so it still names the container when the decoder fails.
    if (bytes.startsWith("RIFF")) {
        audio.format = "wav";
        decode_wav(bytes, audio);
    } else if (bytes.startsWith("fLaC")) {
        audio.format = "flac";
        decode_flac(bytes, audio);
    } else if (bytes.startsWith("OggS")) {
        audio.format = "opus";
        decode_opus(bytes, audio);
    } else {
        audio.error = QStringLiteral("unknown audio format");
    }
    return audio;
}

} // namespace murmex::fakes
