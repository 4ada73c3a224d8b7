/*
 * Wraps another source's run and writes each chunk to a file on its way to the stream. File errors
 * stay apart from stream errors: the former are reported, the latter passed on.
 */
#include "speech/kept_chunk_source.h"

#include "audio/audio_error.h"
#include "audio/recording_file_writer.h"

namespace murmex::speech
{

KeptChunkSource::KeptChunkSource(std::unique_ptr<AudioChunkSource> inner,
                                 std::shared_ptr<audio::RecordingFileWriter> writer)
    : _inner(std::move(inner))
    , _writer(std::move(writer))
{
}

void KeptChunkSource::run(const std::atomic<bool> &stop, const Deliver &deliver, const Report &report)
{
    bool keeping = true;
    const auto keep = [&](const auto &write) {
        if (!keeping)
            return;
        try {
            write();
        } catch (const audio::AudioError &error) {
            // Turns later writes and the final finish() into no-ops, which keeps the report to
            // one.
            keeping = false;
            report(QStringLiteral("The recording could not be kept: %1").arg(error.message()));
        }
    };
    try {
        _inner->run(
            stop,
            [&](const QByteArray &pcm) {
                keep([&] { _writer->append_pcm16(pcm); });
                deliver(pcm);
            },
            report);
    } catch (...) {
        // Also reached when deliver throws. An AudioError from finish() is caught inside keep, so
        // the original exception is the one rethrown.
        keep([&] { _writer->finish(); });
        throw;
    }
    keep([&] { _writer->finish(); });
}

} // namespace murmex::speech
