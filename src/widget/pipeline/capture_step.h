#pragma once

#include "widget/pipeline/dictation_outcomes.h"
#include "widget/pipeline/dictation_step.h"
#include "widget/session_ports.h"

#include <memory>

namespace murmex::widget
{

// Stops the recorder: the dictation's audio is the WAV file it wrote. A take the disk could not keep is said so.
class CaptureStep : public DictationStep
{
public:
    CaptureStep(std::shared_ptr<BatchRecorder> recorder, std::shared_ptr<DictationOutcomes> outcomes);
    void run(Dictation &dictation) override;

private:
    std::shared_ptr<BatchRecorder> _recorder;
    std::shared_ptr<DictationOutcomes> _outcomes;
};

} // namespace murmex::widget
