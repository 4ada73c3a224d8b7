/*
 * Carries a dictation's actions, then its text, into the target, and presses Enter last, only
 * after a successful delivery. Cancelling skips the actions, while the text delivery is still
 * called and handed the flag.
 */
#include "widget/pipeline/deliver_step.h"

#include "text/auto_enter.h"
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
    // A dictation of actions alone ends here, so no Enter follows it.
    if (dictation.text.isEmpty())
        return;
    const auto chosen = _core->settings_or_cfg(dictation.settings);
    const config::Settings &settings = *chosen;
    const bool delivered
        = delivery.deliver_next_dictation(dictation.text, settings.typing_mode, dictation.cancelled.get());
    if (!delivered) {
        dictation.on_clipboard = true;
        _outcomes->typing_failed(dictation.raw_text);
        return;
    }
    // Read after delivery, since the focus may have moved meanwhile. With window 7 recorded and 9
    // focused the third field is false; with none recorded it is true whatever has the focus.
    const auto focused = delivery.focused_window();
    const text::DeliveryOutcome outcome { true, !dictation.was_cancelled(),
                                          !dictation.window || focused == dictation.window, dictation.text };
    if (text::press_enter_after(settings.auto_enter, outcome)) {
        _core->ports.send_shortcut({ QStringLiteral("enter") });
        // The Enter ends the line: the next dictation into this window starts afresh.
        delivery.forget_last_dictation();
    }
}

} // namespace murmex::widget
