/*
 * Copies the audio path and the held-in-memory flag into the BatchWork shared with the window.
 */
#include "widget/pipeline/keep_step.h"

namespace murmex::widget
{

KeepStep::KeepStep(std::shared_ptr<BatchWork> work)
    : _work(std::move(work))
{
}

void KeepStep::run(Dictation &dictation)
{
    _work->set_wav(dictation.audio_path);
    _work->held_in_memory = dictation.held_in_memory;
}

} // namespace murmex::widget
