#pragma once

#include "audio/audio_buffer.h"
#include "core/settings.h"

#include <QString>

namespace murmex::audio
{

// An upload file read back into samples.
struct ReadUpload {
    AudioBuffer audio;
    long long sample_rate = 0;
};

// Decodes an Ogg/Opus (at the recording's rate when Opus runs at it, else 48 kHz, with its output gain) or FLAC
// upload file, exactly as long as it says it is. Throws AudioError when the file cannot be read.
ReadUpload read_upload(const QString &path);

// The audio of an upload file that the service refused, in a new temporary upload file of `format`: what a
// fallback sends once the capture blocks are gone. Throws AudioError when it cannot be read or written.
QString reencode_upload(const QString &path, config::UploadFormat format);

} // namespace murmex::audio
