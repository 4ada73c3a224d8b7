/*
 * Picks the custom server or the regular service from the dictation's settings, sends the audio
 * file and stores the transcript's text and language. Errors go on to the pipeline, which fails
 * the dictation.
 */
#include "widget/pipeline/transcribe_step.h"

#include "widget/session_core.h"

namespace murmex::widget
{

namespace
{

constexpr int VOCABULARY_HINT_TERMS = 80;

} // namespace

TranscribeStep::TranscribeStep(std::shared_ptr<SessionCore> core)
    : _core(std::move(core))
{
}

QString TranscribeStep::_selected_batch_model(const config::Settings &cfg)
{
    return config::name_of(cfg.model);
}

QString TranscribeStep::vocabulary_hint(const config::Settings &cfg)
{
    if (cfg.personal_dictionary.isEmpty())
        return {};
    // Only the hint is cut short: of 100 terms it names the first 80, while dictionary_terms still
    // passes all 100.
    const QStringList terms = cfg.personal_dictionary.mid(0, VOCABULARY_HINT_TERMS);
    return QStringLiteral("Prefer these terms exactly: ") + terms.join(QStringLiteral(", "));
}

QStringList TranscribeStep::dictionary_terms(const config::Settings &cfg)
{
    return cfg.personal_dictionary;
}

void TranscribeStep::run(Dictation &dictation)
{
    // The ports take the flag by reference, so a dictation without one gets a constant false that
    // outlives the call.
    static const std::atomic<bool> never { false };
    const std::atomic<bool> &cancelled = dictation.cancelled ? *dictation.cancelled : never;
    const auto record = _core->settings_or_cfg(dictation.settings);
    const QString language = record->language.trimmed();
    Transcript transcript;
    try {
        if (record->speech_service == config::SpeechService::custom)
            transcript = _core->ports.transcribe_on_custom_server(
                record->custom_server_url, record->custom_server_model, dictation.audio_path, language, cancelled);
        else
            transcript = _core->ports.transcribe(_core->speech_key.runtime_api_key(), _selected_batch_model(*record),
                                                 dictation.audio_path, language, vocabulary_hint(*record),
                                                 dictionary_terms(*record), cancelled);
    } catch (const RecordingKeptError &) {
        // Marks the audio to be kept, then rethrows so that the pipeline still records the
        // failure.
        dictation.keep_audio = true;
        throw;
    }
    // Logged ahead of the cancel check, so the notices of a dictation given up are recorded too.
    for (const SpeechNotice &notice : transcript.notices)
        _core->_log_reliability_event(notice.event_type, std::nullopt, {}, notice.detail);
    dictation.raw_text = transcript.text;
    dictation.language = transcript.language;
    // A stop given up, or a window closing, wants nothing of a late answer run or typed.
    if (dictation.was_cancelled())
        dictation.outcome = DictationOutcome::cancelled;
}

} // namespace murmex::widget
