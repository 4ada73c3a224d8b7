#pragma once

#include "speech/audio_chunk_source.h"

#include <memory>

namespace murmex::audio
{
class RecordingFileWriter;
}

namespace murmex::speech
{

// Keeps a Live take on disk: every chunk another source captures is written to the kept file before it is handed
// on, so audio the stream never turned into text (it failed, or the program was killed) can still be transcribed.
// The file is finished when the run ends. A file that can no longer be written is reported once; the stream goes
// on without it.
class KeptChunkSource : public AudioChunkSource
{
public:
    // The writer is open, mono, at the stream's rate.
    KeptChunkSource(std::unique_ptr<AudioChunkSource> inner, std::shared_ptr<audio::RecordingFileWriter> writer);
    void run(const std::atomic<bool> &stop, const Deliver &deliver, const Report &report) override;

private:
    std::unique_ptr<AudioChunkSource> _inner;
    std::shared_ptr<audio::RecordingFileWriter> _writer;
};

} // namespace murmex::speech
