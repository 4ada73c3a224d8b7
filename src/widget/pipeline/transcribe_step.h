#pragma once

#include "core/config.h"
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

    static inline const QString BATCH_MODEL = QStringLiteral("voxtral-mini-2507");
    static inline const QStringList LIVE_MODELS { QStringLiteral("voxtral-mini-2507"),
                                                  QStringLiteral("voxtral-small-2507") };
    static QString _selected_batch_model(const config::Record &cfg);

private:
    static QString vocabulary_hint(const config::Record &cfg);
    // The personal dictionary's text terms, in order.
    static QStringList dictionary_terms(const config::Record &cfg);

    std::shared_ptr<SessionCore> _core;
};

} // namespace murmex::widget
