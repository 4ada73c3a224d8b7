#pragma once

#include "core/settings.h"

#include <QString>
#include <functional>
#include <mutex>
#include <set>

namespace murmex::speech
{

using config::UploadFormat;

class TranscriptionError;

// The upload formats the speech service refused, learnt while the program runs, so that each refusal costs one
// request only. Shared by the Batch uploads of one process; safe to use from any thread.
class UploadFormats
{
public:
    // The format to encode in: `preferred` unless refused, else the first fallback after it not refused.
    UploadFormat choice(UploadFormat preferred) const;
    // Remembers the refusal; true the first time for this format.
    bool refuse(UploadFormat format);

private:
    mutable std::mutex _lock;
    std::set<UploadFormat> _refused;
};

// Whether the service turned the upload down for its audio format rather than for anything else.
bool is_format_refusal(const TranscriptionError &error);

// What a Batch upload needs to fall back to another format: the sending itself and, optionally, a way to write the
// refused file's audio in another format (reencode_upload when unset); files it writes are removed once sent.
struct UploadFallback {
    std::function<QString(const QString &path)> send;
    std::function<QString(const QString &refused, UploadFormat format)> encode_as;
    // Called once for each format the service refuses for the first time, with the format tried next.
    std::function<void(UploadFormat refused, UploadFormat next)> on_refused;
};

// Sends `path` and returns the text. When the service refuses the file's format, the refusal is remembered in
// `formats` and the audio is sent again as FLAC, then WAV; other failures pass through unchanged.
QString send_upload(const QString &path, UploadFormats &formats, const UploadFallback &fallback);

} // namespace murmex::speech
