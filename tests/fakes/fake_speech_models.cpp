/*
 * Holds the table of model names and builds the JSON bodies for the model list and for errors. One
 * name test, is_voxtral3, steers both the context length given in the list and whether vocabulary
 * hints are checked at all. Nothing here changes state between calls, and the bodies carry no HTTP
 * status of their own making: the caller passes it in or sets it on the response.
 */
#include "fakes/fake_speech_models.h"

#include <QRegularExpression>

namespace murmex::fakes
{

namespace
{

struct Model {
    const char *id;
    bool realtime;
};

constexpr Model MODELS[] = {
    { "voxtral-mini-transcribe-3", false },
    { "voxtral-mini-transcribe-3-0", false },
    { "voxtral-mini-transcribe-latest", false },
    { "voxtral-small-transcribe-3", false },
    { "voxtral-small-transcribe-latest", false },
    { "voxtral-mini-transcribe-realtime-3", true },
    { "voxtral-mini-transcribe-realtime-3-0", true },
    { "voxtral-mini-transcribe-realtime-latest", true },
    { "voxtral-mini-2602", false },
    { "voxtral-mini-2507", false },
    { "voxtral-small-2507", false },
    { "voxtral-mini-transcribe-realtime-2602", true },
};

} // namespace

bool is_voxtral3(const QString &model)
{
    return model.contains(QLatin1String("-transcribe-"));
}

Json model_list()
{
    Json data = Json::array();
    for (const Model &model : MODELS)
        data.push_back({ { "id", model.id },
                         { "object", "model" },
                         { "created", 1 },
                         { "owned_by", "mistralai" },
                         { "capabilities",
                           { { "audio_transcription", true }, { "audio_transcription_realtime", model.realtime } } },
                         { "max_context_length", is_voxtral3(QString::fromLatin1(model.id)) ? 65536 : 32768 },
                         { "aliases", Json::array() },
                         { "type", "base" } });
    return { { "object", "list" }, { "data", data } };
}

// `status` only fills `raw_status_code`; the HTTP status is set separately, so both need the same
// number, as in the 400 for a refused model.
Json error_body(const QString &message, const QString &type, const QString &code, int status)
{
    return { { "object", "error" }, { "message", message.toStdString() }, { "type", type.toStdString() },
             { "param", nullptr },  { "code", code.toStdString() },       { "raw_status_code", status } };
}

Json validation_body(const QStringList &messages)
{
    Json detail = Json::array();
    for (const QString &message : messages)
        detail.push_back({ { "loc", { "body" } }, { "msg", message.toStdString() }, { "type", "value_error" } });
    return { { "object", "error" },
             { "message", { { "detail", detail } } },
             { "type", "invalid_request_error" },
             { "param", nullptr },
             { "code", nullptr },
             { "raw_status_code", 422 } };
}

std::optional<QString> context_bias_problem(const QString &model, const QStringList &entries)
{
    if (is_voxtral3(model))
        return std::nullopt;
    // The Unicode option lets \s cover spaces beyond ASCII, so a no-break space inside a phrase is
    // refused just like the plain one in "New York". An empty entry fails too, since + needs a
    // character.
    static const QRegularExpression one_word(QStringLiteral("^[^,\\s]+$"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    // The count is judged before the words: 101 entries give this message even when one holds a
    // comma, while exactly 100 go on to the pattern.
    if (entries.size() > 100)
        return QStringLiteral("List should have at most 100 items after validation");
    for (const QString &entry : entries)
        if (!one_word.match(entry).hasMatch())
            return QStringLiteral("String should match pattern '^[^,\\s]+$'");
    return std::nullopt;
}

} // namespace murmex::fakes
