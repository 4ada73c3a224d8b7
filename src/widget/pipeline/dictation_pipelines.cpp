/*
 * Assembles the step lists. The batch and retry builders differ only in their first step, which
 * has to supply the audio path the shared tail starts from; the live builder holds text processing
 * alone. Steps pass data to each other through the Dictation value, so their order here decides
 * what each one finds in it.
 */
#include "widget/pipeline/dictation_pipelines.h"

#include "widget/pipeline/capture_step.h"
#include "widget/pipeline/deliver_step.h"
#include "widget/pipeline/keep_step.h"
#include "widget/pipeline/outcome_step.h"
#include "widget/pipeline/polish_step.h"
#include "widget/pipeline/process_step.h"
#include "widget/pipeline/replay_step.h"
#include "widget/pipeline/transcribe_step.h"

namespace murmex::widget
{

namespace
{

// Every step after the audio file is known.
DictationPipeline &from_upload(DictationPipeline &pipeline, const std::shared_ptr<SessionCore> &core,
                               std::shared_ptr<BatchWork> work, const std::shared_ptr<DictationOutcomes> &outcomes)
{
    // KeepStep goes ahead of the transcription so the file is known to the window during the
    // request. PolishStep rewrites the text ProcessStep made. OutcomeStep turns going_on into
    // done, so an ordinary step placed after it would be skipped.
    return pipeline.then(std::make_shared<KeepStep>(std::move(work)))
        .then(std::make_shared<TranscribeStep>(core))
        .then(std::make_shared<ProcessStep>(core))
        .then(std::make_shared<PolishStep>(core, outcomes))
        .then(std::make_shared<DeliverStep>(core, outcomes))
        .then(std::make_shared<OutcomeStep>(core, outcomes));
}

} // namespace

DictationPipeline batch_pipeline(const std::shared_ptr<SessionCore> &core, std::shared_ptr<BatchRecorder> recorder,
                                 std::shared_ptr<BatchWork> work, const std::shared_ptr<DictationOutcomes> &outcomes)
{
    DictationPipeline pipeline;
    pipeline.then(std::make_shared<CaptureStep>(std::move(recorder), outcomes));
    // The reference leads back to the local pipeline; returning by value copies the list of shared
    // steps before the local goes.
    return from_upload(pipeline, core, std::move(work), outcomes);
}

DictationPipeline retry_pipeline(const std::shared_ptr<SessionCore> &core, const QString &kept_path, bool silence_trim,
                                 const QString &reliability_mode, std::shared_ptr<BatchWork> work,
                                 const std::shared_ptr<DictationOutcomes> &outcomes)
{
    DictationPipeline pipeline;
    pipeline.then(std::make_shared<ReplayStep>(core, kept_path, silence_trim, reliability_mode));
    return from_upload(pipeline, core, std::move(work), outcomes);
}

DictationPipeline live_chunk_pipeline(const std::shared_ptr<SessionCore> &core)
{
    DictationPipeline pipeline;
    // With no OutcomeStep, a chunk that succeeds stays going_on, and one that throws is left
    // failed with its error for the caller to read.
    pipeline.then(std::make_shared<ProcessStep>(core));
    return pipeline;
}

} // namespace murmex::widget
