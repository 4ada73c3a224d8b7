#pragma once

#include "core/settings.h"
#include "widget/pipeline/dictation_step.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace murmex::widget
{

class SessionCore;

// Sends the recording to the speech service with the settings' model, language and personal dictionary. A
// dictation given up meanwhile ends here: a late answer is neither processed nor typed.
class TranscribeStep : public DictationStep
{
public:
    explicit TranscribeStep(std::shared_ptr<SessionCore> core);
    void run(Dictation &dictation) override;

    static QString _selected_batch_model(const config::Settings &cfg);

private:
    static QString vocabulary_hint(const config::Settings &cfg);
    // The personal dictionary's text terms, in order.
    static QStringList dictionary_terms(const config::Settings &cfg);

    std::shared_ptr<SessionCore> _core;
};

} // namespace murmex::widget
