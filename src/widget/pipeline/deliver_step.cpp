#include "widget/pipeline/deliver_step.h"

#include "widget/session_core.h"

namespace murmex::widget
{

DeliverStep::DeliverStep(std::shared_ptr<SessionCore> core, std::shared_ptr<DictationOutcomes> outcomes)
    : _core(std::move(core))
    , _outcomes(std::move(outcomes))
{
}

void DeliverStep::run(Dictation &dictation)
{
    TextDelivery &delivery = _core->delivery;
    if (!dictation.was_cancelled() && !dictation.actions.isEmpty()) {
        // A shortcut such as undo changes the target's text out of sight.
        delivery.forget_last_dictation();
        delivery._execute_voice_actions(dictation.actions);
    }
    if (!dictation.text.isEmpty() && !delivery.deliver_next_dictation(dictation.text, dictation.cancelled)) {
        dictation.on_clipboard = true;
        _outcomes->typing_failed(dictation.raw_text);
    }
}

} // namespace murmex::widget
