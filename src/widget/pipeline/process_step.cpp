/*
 * Runs the core's transcript processing and stores the resulting text and actions, leaving
 * raw_text untouched for the steps that still read it.
 */
#include "widget/pipeline/process_step.h"

#include "widget/session_core.h"

namespace murmex::widget
{

ProcessStep::ProcessStep(std::shared_ptr<SessionCore> core)
    : _core(std::move(core))
{
}

void ProcessStep::run(Dictation &dictation)
{
    Processed processed = _core->_process_transcript(dictation.raw_text, *_core->settings_or_cfg(dictation.settings));
    dictation.text = std::move(processed.text);
    dictation.actions = std::move(processed.actions);
}

} // namespace murmex::widget
