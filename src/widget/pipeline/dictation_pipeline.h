#pragma once

#include "widget/pipeline/dictation_step.h"

#include <memory>
#include <vector>

namespace murmex::widget
{

// The steps of a dictation, run in order on the thread that calls run().
class DictationPipeline
{
public:
    DictationPipeline &then(std::shared_ptr<DictationStep> step);
    void run(Dictation &dictation) const;

private:
    std::vector<std::shared_ptr<DictationStep>> _steps;
};

} // namespace murmex::widget
