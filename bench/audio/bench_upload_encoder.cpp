// Batch upload formats for a 60-second 16 kHz mono recording of speech (the test clip over and over): bytes per
// recorded second of each format, the Opus encoder's whole work during the capture, and what Stop still waits for
// before the upload can start: the last 50 ms block's encoding plus packing and writing the file. FLAC and WAV are
// only written as fallbacks: at Stop once Opus was refused, or from the refused Ogg/Opus file.
#include "audio/ogg_opus_stream.h"
#include "audio/recorder.h"
#include "audio/upload_file.h"
#include "audio/upload_reader.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QtEndian>
#include <algorithm>

using murmex::audio::AudioBuffer;
using murmex::config::UploadFormat;
namespace audio = murmex::audio;

namespace
{

constexpr int RATE = 16000;
constexpr int SECONDS = 60;
constexpr int RUNS = 5;

// Starts the clip over through the modulo index whenever it runs out, and fills every block whole.
// With 50 ms blocks of 800 frames, 960,000 frames give 1,200 blocks.
std::vector<AudioBuffer> recording()
{
    QFile file(QStringLiteral(MURMEX_SPEECH_CLIP));
    file.open(QIODevice::ReadOnly);
    // Samples are taken from byte 44 on, two bytes each, so an odd last byte is dropped by the
    // division below.
    const QByteArray bytes = file.readAll().mid(44);
    std::vector<float> clip(std::size_t(bytes.size() / 2));
    // Dividing by 32768 maps the 16-bit range to -1.0 up to just below 1.0; 16384 becomes 0.5.
    for (std::size_t i = 0; i < clip.size(); ++i)
        clip[i] = qFromLittleEndian<qint16>(bytes.constData() + i * 2) / 32768.0f;
    const std::size_t block = audio::block_frames(RATE);
    std::vector<AudioBuffer> blocks;
    for (std::size_t frame = 0; frame < std::size_t(RATE) * SECONDS; frame += block) {
        AudioBuffer buffer;
        // An empty clip gives silence, and the check also keeps the modulo from dividing by zero.
        for (std::size_t i = 0; i < block; ++i)
            buffer.samples.push_back(clip.empty() ? 0.0f : clip[(frame + i) % clip.size()]);
        blocks.push_back(std::move(buffer));
    }
    return blocks;
}

// Takes its own copy to sort, so the caller's order stays. The list must not be empty; with five
// runs the result is the element at index 2.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main()
{
    QTextStream out(stdout);
    const std::vector<AudioBuffer> blocks = recording();
    // Rests on all blocks having the same length. It is the end of the range handed to file(),
    // peak_of() and write_upload(), so it must not exceed what was appended.
    const std::size_t frames = blocks.size() * blocks.front().frames();

    std::vector<double> capture_ms, stop_ms;
    qint64 opus_bytes = 0;
    for (int run = 0; run < RUNS; ++run) {
        // A new stream for each run, as one stream takes in one whole recording.
        audio::OggOpusStream stream(RATE);
        QElapsedTimer timer;
        timer.start();
        // Stops one block short, leaving the last block for the Stop figure.
        for (std::size_t i = 0; i + 1 < blocks.size(); ++i)
            stream.append(blocks[i]);
        capture_ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        // From here on the time counts as Stop: the last append, the peak search over all blocks,
        // the packing and the file write.
        timer.restart();
        stream.append(blocks.back());
        const QString path = audio::write_temporary_upload(stream.file(0, frames, audio::peak_of(blocks, 0, frames)),
                                                           UploadFormat::opus);
        stop_ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        opus_bytes = QFileInfo(path).size();
        QFile::remove(path);
    }
    std::vector<double> reencode_ms;
    {
        // The source file is made once and untimed. Every run below reads the same path, so it may
        // only be removed after the loop.
        audio::OggOpusStream stream(RATE);
        for (const AudioBuffer &block : blocks)
            stream.append(block);
        const QString path = audio::write_temporary_upload(stream.file(0, frames, audio::peak_of(blocks, 0, frames)),
                                                           UploadFormat::opus);
        for (int run = 0; run < RUNS; ++run) {
            QElapsedTimer timer;
            timer.start();
            // Deleting the FLAC result happens inside the timed stretch and is part of the figure.
            QFile::remove(audio::reencode_upload(path, UploadFormat::flac));
            reencode_ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        QFile::remove(path);
    }
    // Whole-number division drops the fraction. At 24 kbit/s the audio alone comes to about 3,000
    // bytes per second, with the Ogg framing on top.
    out << "Ogg/Opus 24 kbit/s: " << opus_bytes / SECONDS << " bytes per recorded second (" << opus_bytes
        << " bytes for " << SECONDS << " s)\n";
    out << "  encoding during the capture: " << median(capture_ms) << " ms for " << SECONDS << " s (median of " << RUNS
        << ")\n";
    out << "  left at Stop (last block, packing, writing): " << median(stop_ms) << " ms\n";
    out << "  refused: written again as FLAC from the Ogg/Opus file in " << median(reencode_ms) << " ms\n";

    for (UploadFormat format : { UploadFormat::flac, UploadFormat::wav }) {
        std::vector<double> times;
        qint64 size = 0;
        for (int run = 0; run < RUNS; ++run) {
            QElapsedTimer timer;
            timer.start();
            // Both formats are written from the complete blocks in one go, so their whole cost
            // falls at Stop; the size lookup and the removal stay outside the timing.
            const QString path = audio::write_upload(format, blocks, 0, frames, RATE);
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
            size = QFileInfo(path).size();
            QFile::remove(path);
        }
        out << audio::upload_suffix(format).toUpper() << ": " << size / SECONDS << " bytes per recorded second ("
            << size << " bytes); written at Stop in " << median(times) << " ms\n";
    }
    return 0;
}
