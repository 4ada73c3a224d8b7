/*
 * Runs the added steps one after another on the calling thread and turns a step's std::exception
 * into the dictation's failed outcome, which later steps read as plain data.
 */
#include "widget/pipeline/dictation_pipeline.h"

#include <exception>

namespace murmex::widget
{

DictationPipeline &DictationPipeline::then(std::shared_ptr<DictationStep> step)
{
    _steps.push_back(std::move(step));
    return *this;
}

void DictationPipeline::run(Dictation &dictation) const
{
    for (const auto &step : _steps) {
        if (dictation.outcome != DictationOutcome::going_on && !step->sees_every_outcome())
            continue;
        try {
            step->run(dictation);
        } catch (const std::exception &error) {
            // An outcome already set stands: a throw from a step that runs after the end changes
            // neither outcome nor error.
            if (dictation.outcome == DictationOutcome::going_on) {
                dictation.outcome = DictationOutcome::failed;
                dictation.error = QString::fromStdString(error.what());
            }
        }
    }
}

} // namespace murmex::widget
