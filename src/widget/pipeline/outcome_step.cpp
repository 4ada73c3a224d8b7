/*
 * Closes a dictation according to the outcome the earlier steps left: one still going on becomes
 * done and its text is handed over, a failed one is logged and reported, and the other two pass
 * silently.
 */
#include "widget/pipeline/outcome_step.h"

#include "widget/session_core.h"

namespace murmex::widget
{

OutcomeStep::OutcomeStep(std::shared_ptr<SessionCore> core, std::shared_ptr<DictationOutcomes> outcomes)
    : _core(std::move(core))
    , _outcomes(std::move(outcomes))
{
}

void OutcomeStep::run(Dictation &dictation)
{
    switch (dictation.outcome) {
    case DictationOutcome::going_on: {
        // Both times are in seconds and must come from the same clock: begun at 10.0 and now 12.5
        // logs 2500 ms.
        const double elapsed = _core->ports.monotonic_clock() - dictation.began;
        _core->_log_reliability_event(QStringLiteral("batch_transcribed"), static_cast<long long>(elapsed * 1000.0), {},
                                      dictation.language.isEmpty() ? QString()
                                                                   : QStringLiteral("language:") + dictation.language);
        // Set before the hand-over, so a throw from the receiver cannot make the pipeline mark the
        // dictation failed.
        dictation.outcome = DictationOutcome::done;
        _outcomes->transcribed(dictation.text.isEmpty() ? dictation.raw_text : dictation.text);
        break;
    }
    case DictationOutcome::failed:
        if (dictation.was_cancelled())
            break;
        _core->_log_reliability_event(QStringLiteral("batch_error"), std::nullopt,
                                      _core->ports.normalize_error_code(dictation.error), dictation.error);
        _outcomes->failed(dictation.error);
        break;
    case DictationOutcome::done:
    case DictationOutcome::cancelled:
        break;
    }
}

} // namespace murmex::widget
