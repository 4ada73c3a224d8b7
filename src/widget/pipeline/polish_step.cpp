/*
 * Passes the raw and the processed text to the polisher, waits for the result on the pipeline's
 * thread and puts it in place of the processed text.
 */
#include "widget/pipeline/polish_step.h"

#include "speech/polisher.h"
#include "widget/session_core.h"

namespace murmex::widget
{

PolishStep::PolishStep(std::shared_ptr<SessionCore> core, std::shared_ptr<DictationOutcomes> outcomes)
    : _core(std::move(core))
    , _outcomes(std::move(outcomes))
{
}

void PolishStep::run(Dictation &dictation)
{
    const auto chosen = _core->settings_or_cfg(dictation.settings);
    const config::Settings &settings = *chosen;
    // Blank text is left as it is, without a request.
    if (settings.polish == config::Polish::off || dictation.text.trimmed().isEmpty() || dictation.was_cancelled())
        return;
    speech::PolishRequest request;
    request.raw = dictation.raw_text;
    request.unpolished = dictation.text;
    request.style = settings.polish;
    request.custom_prompt = settings.polish_prompt;
    request.dictionary = settings.personal_dictionary;
    request.api_key = _core->speech_key.runtime_api_key();
    // A cancel aborts the chat request at once instead of waiting for its answer or the deadline.
    request.cancelled = dictation.cancelled;
    const speech::PolishResult result = speech::polish(request);
    // The cancel may have come during the request. The cancelled outcome makes the pipeline skip
    // ordinary steps such as delivery, and the unpolished text stays in the dictation.
    if (dictation.was_cancelled()) {
        dictation.outcome = DictationOutcome::cancelled;
        return;
    }
    dictation.text = result.text();
    if (!result.notice.isEmpty())
        _outcomes->notice(result.notice);
}

} // namespace murmex::widget
