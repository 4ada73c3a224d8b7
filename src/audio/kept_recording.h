#pragma once

#include "core/settings.h"

#include <QString>

namespace murmex::audio
{

class UploadEncoder;

// The file to upload, made from a recording kept on disk (RecordingFileWriter) without loading it: trimmed when
// asked and peak-normalised, as a new temporary "voxtral_*" file in `format`. Opus comes from `encoder`, which was
// fed the same blocks while they were captured (without one the file is encoded at once); FLAC and WAV are encoded
// from the kept file. When the chosen format cannot be encoded, the upload is the WAV file, exactly as
// write_temporary_wav makes it. The kept file is left alone. Throws AudioError when it cannot be read, holds no
// audio, or the new file cannot be written.
QString upload_file_from_recording(const QString &kept_path, bool silence_trim_enabled,
                                   const QString &reliability_mode = QStringLiteral("balanced"),
                                   config::UploadFormat format = config::UploadFormat::wav,
                                   UploadEncoder *encoder = nullptr);

} // namespace murmex::audio
