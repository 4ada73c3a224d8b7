#pragma once

#include "widget/pipeline/dictation.h"

namespace murmex::widget
{

// One step of a dictation: it reads and fills the Dictation value. A step throws to fail the dictation; the
// pipeline then skips the steps after it, except those that see every outcome.
class DictationStep
{
public:
    virtual ~DictationStep() = default;
    virtual void run(Dictation &dictation) = 0;
    // True for a step that runs after the dictation ended too (recording its outcome, a history).
    virtual bool sees_every_outcome() const { return false; }
};

} // namespace murmex::widget
