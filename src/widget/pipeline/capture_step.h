#pragma once

#include "widget/pipeline/dictation_step.h"
#include "widget/session_ports.h"

#include <memory>

namespace murmex::widget
{

// Stops the recorder: the dictation's audio is the WAV file it wrote.
class CaptureStep : public DictationStep
{
public:
    explicit CaptureStep(std::shared_ptr<BatchRecorder> recorder);
    void run(Dictation &dictation) override;

private:
    std::shared_ptr<BatchRecorder> _recorder;
};

} // namespace murmex::widget
