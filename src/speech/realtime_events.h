#pragma once

#include "speech/model_tiers.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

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

// The session.update that goes before the first audio. A newer model also gets the language, when one is set,
// and the dictionary as whole entries; `dropped` is filled when entries did not fit the model's window.
QByteArray session_update(const QString &model, int sample_rate, const QString &language, const QStringList &vocabulary,
                          Notice *dropped = nullptr);

} // namespace murmex::speech
