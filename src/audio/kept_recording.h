#pragma once

#include <QString>

namespace murmex::audio
{

// The file to upload, made from a recording kept on disk (RecordingFileWriter) without loading it: trimmed when
// asked and peak-normalised, as a new temporary "voxtral_*.wav" exactly as write_temporary_wav makes it. The kept
// file is left alone. Throws AudioError when it cannot be read, holds no audio, or the new file cannot be written.
QString upload_file_from_recording(const QString &kept_path, bool silence_trim_enabled,
                                   const QString &reliability_mode = QStringLiteral("balanced"));

} // namespace murmex::audio
