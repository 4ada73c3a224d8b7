#pragma once

#include "widget/batch_work.h"
#include "widget/pipeline/dictation_outcomes.h"
#include "widget/pipeline/dictation_pipeline.h"
#include "widget/session_ports.h"

#include <memory>

// The step lists of the two kinds of dictation. A new step (a history, a polish of the processed text) is added to
// the list here.
namespace murmex::widget
{

class SessionCore;

// A Batch stop: capture, keep, transcribe, process, deliver, record the outcome.
DictationPipeline batch_pipeline(const std::shared_ptr<SessionCore> &core, std::shared_ptr<BatchRecorder> recorder,
                                 std::shared_ptr<BatchWork> work, const std::shared_ptr<DictationOutcomes> &outcomes);
// A kept recording sent again: made into an upload file, then as a Batch stop from the transcription on.
DictationPipeline retry_pipeline(const std::shared_ptr<SessionCore> &core, const QString &kept_path, bool silence_trim,
                                 const QString &reliability_mode, std::shared_ptr<BatchWork> work,
                                 const std::shared_ptr<DictationOutcomes> &outcomes);
// One Live chunk between its flush and the typing queue: the stream captured and transcribed it, the queue
// delivers it.
DictationPipeline live_chunk_pipeline(const std::shared_ptr<SessionCore> &core);

} // namespace murmex::widget
