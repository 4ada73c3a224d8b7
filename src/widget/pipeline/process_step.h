#pragma once

#include "widget/pipeline/dictation_step.h"

#include <memory>

namespace murmex::widget
{

class SessionCore;

// Post-processing with the dictation's settings: the raw transcript becomes the text to deliver and its voice actions.
class ProcessStep : public DictationStep
{
public:
    explicit ProcessStep(std::shared_ptr<SessionCore> core);
    void run(Dictation &dictation) override;

private:
    std::shared_ptr<SessionCore> _core;
};

} // namespace murmex::widget
