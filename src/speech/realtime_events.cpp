/*
 * Turns one text frame into a RealtimeEvent. The frame is parsed whole, its `type` picks the
 * branch, and each branch copies out the fields it needs after checking their JSON type. An event
 * starts as ignored and gets another kind only once its branch accepts the frame, so an unknown
 * type needs no branch.
 */
#include "speech/realtime_events.h"
#include "core/outside_json.h"

#include <nlohmann/json.hpp>

namespace murmex::speech
{

using Json = nlohmann::ordered_json;

namespace
{

// The pointer reaches into `object` and is valid only while the parsed document lives. Null covers
// both a missing name and a value that is no object.
const Json *member(const Json &object, const char *name)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// get_ref throws when the value is not a string, so callers check is_string() first.
QString string_of(const Json &value)
{
    return QString::fromStdString(value.get_ref<const std::string &>());
}

// Strings as they are, anything else in its JSON form.
QString text_of(const Json &value)
{
    return value.is_string() ? string_of(value)
                             : QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Takes the most specific text there is: error.message.detail, then error.message, then the whole
// error, then a fixed phrase. {"error":{"message":"busy"}} gives "busy", while
// {"error":{"code":3}} gives {"code":3}.
QString error_description(const Json &event)
{
    const Json *error = member(event, "error");
    if (!error || error->is_null())
        return QStringLiteral("Speech service error");
    if (!error->is_object())
        return text_of(*error);
    const Json *message = member(*error, "message");
    if (!message || message->is_null())
        return text_of(*error);
    if (const Json *detail = member(*message, "detail"))
        return text_of(*detail);
    return text_of(*message);
}

} // namespace

RealtimeEvent parse_realtime_event(const QByteArray &frame) noexcept
{
    RealtimeEvent event;
    try {
        const Json parsed = core::parse_outside_json<Json>(frame.constData(), frame.constData() + frame.size());
        const Json *type = member(parsed, "type");
        if (!type || !type->is_string())
            return event;
        const std::string &name = type->get_ref<const std::string &>();
        const Json *text = member(parsed, "text");
        const bool text_is_string = text && text->is_string();
        if (name == "session.created") {
            event.kind = RealtimeEvent::Kind::session_created;
        } else if (name == "transcription.text.delta") {
            if (text_is_string) {
                event.kind = RealtimeEvent::Kind::text_delta;
                event.text = string_of(*text);
            }
        } else if (name == "transcription.language") {
            const Json *language = member(parsed, "audio_language");
            if (language && language->is_string()) {
                event.kind = RealtimeEvent::Kind::language;
                event.text = string_of(*language).trimmed().toLower();
            }
        } else if (name == "transcription.done") {
            event.kind = RealtimeEvent::Kind::done;
            // Tells a missing transcript from an empty one; `text` is empty in both cases.
            event.has_text = text_is_string;
            if (text_is_string)
                event.text = string_of(*text);
            const Json *language = member(parsed, "language");
            if (language && language->is_string())
                event.language = string_of(*language).trimmed().toLower();
        } else if (name == "error") {
            event.kind = RealtimeEvent::Kind::error;
            event.text = error_description(parsed);
        }
    } catch (...) {
        // Whatever the service sends, a frame it got wrong is one frame less, never the end of the program.
        return RealtimeEvent {};
    }
    return event;
}

} // namespace murmex::speech
