#pragma once

#include "widget/pipeline/dictation_outcomes.h"
#include "widget/pipeline/dictation_step.h"

#include <memory>

namespace murmex::widget
{

class SessionCore;

// Has the chat model rewrite the processed text in the chosen style before delivery. With polish off no request is
// made; when the reply is late or cannot be trusted the processed text goes out and the user is told why.
class PolishStep : public DictationStep
{
public:
    PolishStep(std::shared_ptr<SessionCore> core, std::shared_ptr<DictationOutcomes> outcomes);
    void run(Dictation &dictation) override;

private:
    std::shared_ptr<SessionCore> _core;
    std::shared_ptr<DictationOutcomes> _outcomes;
};

} // namespace murmex::widget
