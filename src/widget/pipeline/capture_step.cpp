#include "widget/pipeline/capture_step.h"

namespace murmex::widget
{

CaptureStep::CaptureStep(std::shared_ptr<BatchRecorder> recorder)
    : _recorder(std::move(recorder))
{
}

void CaptureStep::run(Dictation &dictation)
{
    dictation.audio_path = _recorder->stop();
}

} // namespace murmex::widget
