#pragma once

#include "widget/pipeline/dictation_outcomes.h"
#include "widget/pipeline/dictation_step.h"

#include <memory>

namespace murmex::widget
{

class SessionCore;

// Runs the dictation's voice actions and delivers its text into the target, after the last dictation's text when
// both go to one window, then presses Enter when the dictation's settings ask for it and the whole text arrived in
// the window that still has the focus. Text that does not arrive is reported with the raw transcript.
class DeliverStep : public DictationStep
{
public:
    DeliverStep(std::shared_ptr<SessionCore> core, std::shared_ptr<DictationOutcomes> outcomes);
    void run(Dictation &dictation) override;

private:
    std::shared_ptr<SessionCore> _core;
    std::shared_ptr<DictationOutcomes> _outcomes;
};

} // namespace murmex::widget
