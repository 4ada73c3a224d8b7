#pragma once

#include "widget/pipeline/dictation_step.h"

#include <QString>
#include <memory>

namespace murmex::widget
{

class SessionCore;

// Takes the place of the capture when a kept recording is sent again: the dictation's audio is the upload file made
// from it, trimmed as a fresh recording would be.
class ReplayStep : public DictationStep
{
public:
    ReplayStep(std::shared_ptr<SessionCore> core, QString kept_path, bool silence_trim, QString reliability_mode);
    void run(Dictation &dictation) override;

private:
    std::shared_ptr<SessionCore> _core;
    QString _kept_path;
    bool _silence_trim;
    QString _reliability_mode;
};

} // namespace murmex::widget
