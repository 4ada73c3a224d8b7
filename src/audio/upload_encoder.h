#pragma once

#include "audio/audio_buffer.h"

#include <QString>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace murmex::audio
{

class OggOpusStream;

// Encodes a take to Opus on its own thread while it is captured, so that at Stop only the last block is left to
// encode. Blocks are handed over with append() from any thread; finish() waits for the encoder to catch up and
// writes the chosen stretch as an Ogg/Opus upload file.
class UploadEncoder
{
public:
    explicit UploadEncoder(long long sample_rate);
    ~UploadEncoder();
    UploadEncoder(const UploadEncoder &) = delete;
    UploadEncoder &operator=(const UploadEncoder &) = delete;

    void append(AudioBuffer block);
    // Frames [first, last) of everything appended, counted at the recording's rate, whose loudest sample is `peak`
    // (peak_of), in a new temporary "voxtral_*.ogg"; returns its path. Throws AudioError when encoding or writing
    // failed. Append no more after.
    QString finish(std::size_t first, std::size_t last, float peak);

private:
    void _run();

    std::unique_ptr<OggOpusStream> _stream;
    std::mutex _lock;
    std::condition_variable _changed;
    std::deque<AudioBuffer> _queue;
    bool _busy = false;
    bool _closing = false;
    std::optional<QString> _error;
    std::thread _worker;
};

} // namespace murmex::audio
