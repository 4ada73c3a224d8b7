#pragma once

#include "audio/audio_buffer.h"
#include "core/settings.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

// The file a Batch recording is uploaded as: Ogg/Opus, FLAC or WAV, told apart by its name's ending.
namespace murmex::audio
{

using config::UploadFormat;

// "ogg", "flac", "wav".
QString upload_suffix(UploadFormat format);
// "audio/ogg", "audio/flac", "audio/wav".
QByteArray upload_content_type(UploadFormat format);
// The format of an upload file from its name's ending; none for other names.
std::optional<UploadFormat> upload_format_of(const QString &path);
// Seconds of audio in an Ogg/Opus or FLAC upload file, from its headers; none for other files and for files that
// cannot be read.
std::optional<double> upload_duration_seconds(const QString &path);
// The format to try after the service refused `format`: FLAC after Opus, WAV after FLAC, none after WAV.
std::optional<UploadFormat> fallback_after(UploadFormat format);

// The loudest sample, channels averaged, among frames [first, last) of a recording still in its capture blocks.
float peak_of(const std::vector<AudioBuffer> &blocks, std::size_t first, std::size_t last);

// Writes `bytes` to a new "voxtral_*.<suffix>" in the temporary folder, created exclusively and readable by the
// user only, and returns its full path. Throws AudioError (and leaves no file behind) when it cannot be written.
QString write_temporary_upload(const QByteArray &bytes, UploadFormat format);

// Frames [first, last) of a recording still in its capture blocks in `format`, in a new temporary file as above.
// Encodes the whole stretch at once: for a fallback, or when no encoder ran during the capture.
QString write_upload(UploadFormat format, const std::vector<AudioBuffer> &blocks, std::size_t first, std::size_t last,
                     long long sample_rate);

} // namespace murmex::audio
