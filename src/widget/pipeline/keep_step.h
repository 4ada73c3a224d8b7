#pragma once

#include "widget/batch_work.h"
#include "widget/pipeline/dictation_step.h"

#include <memory>

namespace murmex::widget
{

// Tells the window where the recording is, so a close that cannot wait for the worker removes it itself.
class KeepStep : public DictationStep
{
public:
    explicit KeepStep(std::shared_ptr<BatchWork> work);
    void run(Dictation &dictation) override;

private:
    std::shared_ptr<BatchWork> _work;
};

} // namespace murmex::widget
