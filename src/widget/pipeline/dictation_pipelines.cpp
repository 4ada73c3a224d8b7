#include "widget/pipeline/dictation_pipelines.h"

#include "widget/pipeline/capture_step.h"
#include "widget/pipeline/deliver_step.h"
#include "widget/pipeline/keep_step.h"
#include "widget/pipeline/outcome_step.h"
#include "widget/pipeline/polish_step.h"
#include "widget/pipeline/process_step.h"
#include "widget/pipeline/transcribe_step.h"

namespace murmex::widget
{

DictationPipeline batch_pipeline(const std::shared_ptr<SessionCore> &core, std::shared_ptr<BatchRecorder> recorder,
                                 std::shared_ptr<BatchWork> work, const std::shared_ptr<DictationOutcomes> &outcomes)
{
    DictationPipeline pipeline;
    pipeline.then(std::make_shared<CaptureStep>(std::move(recorder)))
        .then(std::make_shared<KeepStep>(std::move(work)))
        .then(std::make_shared<TranscribeStep>(core))
        .then(std::make_shared<ProcessStep>(core))
        .then(std::make_shared<PolishStep>(core, outcomes))
        .then(std::make_shared<DeliverStep>(core, outcomes))
        .then(std::make_shared<OutcomeStep>(core, outcomes));
    return pipeline;
}

DictationPipeline live_chunk_pipeline(const std::shared_ptr<SessionCore> &core)
{
    DictationPipeline pipeline;
    pipeline.then(std::make_shared<ProcessStep>(core));
    return pipeline;
}

} // namespace murmex::widget
