#pragma once

#include "widget/pipeline/dictation_outcomes.h"
#include "widget/pipeline/dictation_step.h"

#include <memory>

namespace murmex::widget
{

class SessionCore;

// The last step of a Batch dictation: its reliability event and the hand-over of its outcome to the window. A
// dictation given up reports nothing; after a cancel a failure is most likely the abort itself.
class OutcomeStep : public DictationStep
{
public:
    OutcomeStep(std::shared_ptr<SessionCore> core, std::shared_ptr<DictationOutcomes> outcomes);
    void run(Dictation &dictation) override;
    bool sees_every_outcome() const override { return true; }

private:
    std::shared_ptr<SessionCore> _core;
    std::shared_ptr<DictationOutcomes> _outcomes;
};

} // namespace murmex::widget
