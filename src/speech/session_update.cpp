/*
 * Builds the JSON settings message for a live session, adding language and vocabulary only for
 * models that is_third_generation() accepts.
 */
#include "speech/session_update.h"
#include "speech/context_bias.h"

#include <nlohmann/json.hpp>

namespace murmex::speech
{

using Json = nlohmann::ordered_json;

QByteArray session_update(const QString &model, int sample_rate, const QString &language, const QStringList &vocabulary,
                          Notice *dropped)
{
    Json session = { { "audio_format", { { "encoding", "pcm_s16le" }, { "sample_rate", sample_rate } } } };
    // Older realtime models know no session fields but the audio format.
    if (is_third_generation(model)) {
        if (!language.trimmed().isEmpty())
            session["language"] = language.trimmed().toStdString();
        // The 0 stands where a file request passes the recording's length.
        const BiasEntries bias = context_bias_for(model, vocabulary, 0);
        if (!bias.entries.isEmpty()) {
            Json entries = Json::array();
            for (const QString &entry : bias.entries)
                entries.push_back(entry.toStdString());
            session["context_bias"] = entries;
        }
        // Overwritten even when nothing was left out, but untouched for an older model, so the
        // caller should pass in a fresh Notice.
        if (dropped)
            *dropped = bias.dropped;
    }
    return QByteArray::fromStdString(Json { { "type", "session.update" }, { "session", session } }.dump());
}

} // namespace murmex::speech
