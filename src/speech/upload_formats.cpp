/*
 * Sends a recording and, when the service refuses its audio format, encodes it again in a fallback
 * format until one is accepted or none is left. UploadFormats keeps the refused formats behind a
 * mutex; send_upload() adds to them and asks choice() for the next one to try.
 */
#include "speech/upload_formats.h"

#include "audio/upload_file.h"
#include "audio/upload_reader.h"
#include "speech/transcriber.h"

namespace murmex::speech
{

UploadFormat UploadFormats::choice(UploadFormat preferred) const
{
    std::lock_guard guard(_lock);
    std::optional<UploadFormat> format = preferred;
    while (format && _refused.contains(*format))
        format = audio::fallback_after(*format);
    // WAV is the answer when the fallbacks run out, even if it was refused itself.
    return format.value_or(UploadFormat::wav);
}

bool UploadFormats::refuse(UploadFormat format)
{
    std::lock_guard guard(_lock);
    // True only for the first refusal of a format, which keeps send_upload() from announcing it
    // twice.
    return _refused.insert(format).second;
}

bool is_format_refusal(const TranscriptionError &error)
{
    return error.kind() == FailureKind::format_refused;
}

QString send_upload(const QString &path, UploadFormats &formats, const UploadFallback &fallback)
{
    QString current = path;
    const auto remove_fallback = [&] {
        // Only files written by this loop are deleted; the caller's recording stays.
        if (current != path)
            cleanup_temp(current);
    };
    for (;;) {
        const UploadFormat format = audio::upload_format_of(current).value_or(UploadFormat::wav);
        std::optional<UploadFormat> next;
        try {
            QString text = fallback.send(current);
            remove_fallback();
            return text;
        } catch (const TranscriptionError &error) {
            next = audio::fallback_after(format);
            if (!is_format_refusal(error) || !next) {
                remove_fallback();
                throw;
            }
        } catch (...) {
            remove_fallback();
            throw;
        }
        if (formats.refuse(format) && fallback.on_refused)
            fallback.on_refused(format, formats.choice(*next));
        const UploadFormat again = formats.choice(*next);
        QString written;
        try {
            written = fallback.encode_as ? fallback.encode_as(current, again) : audio::reencode_upload(current, again);
        } catch (...) {
            remove_fallback();
            throw;
        }
        // The old file goes only now because it was the source for the new one.
        remove_fallback();
        current = std::move(written);
    }
}

} // namespace murmex::speech
