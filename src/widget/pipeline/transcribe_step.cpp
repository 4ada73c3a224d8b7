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

QString TranscribeStep::_selected_batch_model(const config::Record &cfg)
{
    const QString model = config::text_of(cfg, "model", BATCH_MODEL).trimmed().toLower();
    return LIVE_MODELS.contains(model) ? model : BATCH_MODEL;
}

QString TranscribeStep::vocabulary_hint(const config::Record &cfg)
{
    const auto found = cfg.find("personal_dictionary");
    if (found == cfg.end() || !found->is_array() || found->empty())
        return {};
    QStringList terms;
    for (const auto &term : *found) {
        if (terms.size() == VOCABULARY_HINT_TERMS)
            break;
        terms << (term.is_string() ? QString::fromStdString(term.get<std::string>())
                                   : QString::fromStdString(term.dump()));
    }
    return QStringLiteral("Prefer these terms exactly: ") + terms.join(QStringLiteral(", "));
}

QStringList TranscribeStep::dictionary_terms(const config::Record &cfg)
{
    QStringList terms;
    const auto found = cfg.find("personal_dictionary");
    if (found != cfg.end() && found->is_array())
        for (const auto &term : *found)
            if (term.is_string())
                terms << QString::fromStdString(term.get<std::string>());
    return terms;
}

void TranscribeStep::run(Dictation &dictation)
{
    static const std::atomic<bool> never { false };
    const std::atomic<bool> &cancelled = dictation.cancelled ? *dictation.cancelled : never;
    const auto record = _core->cfg();
    const QString language = config::text_of(*record, "language").trimmed();
    dictation.raw_text = _core->ports.transcribe(_core->speech_key.runtime_api_key(), _selected_batch_model(*record),
                                                 dictation.audio_path, language, vocabulary_hint(*record),
                                                 dictionary_terms(*record), cancelled);
    // A stop given up, or a window closing, wants nothing of a late answer run or typed.
    if (dictation.was_cancelled())
        dictation.outcome = DictationOutcome::cancelled;
}

} // namespace murmex::widget
