#pragma once

#include <QByteArray>
#include <QString>

// One frame of the realtime transcription stream, as the transcriber reads it. Reading never throws: a frame that
// is not a JSON object, or whose `type` or `text` is not a string, comes out as an ignored event.
namespace murmex::speech
{

struct RealtimeEvent {
    enum class Kind { ignored, session_created, text_delta, language, done, error };
    Kind kind = Kind::ignored;
    // The piece of a text delta, the full transcript of a done event, the language code of a language event, or the
    // description of an error.
    QString text;
    // The language a done event names, "" when it names none.
    QString language;
    // A done event carried its transcript as a string.
    bool has_text = false;
};

RealtimeEvent parse_realtime_event(const QByteArray &frame) noexcept;

} // namespace murmex::speech
