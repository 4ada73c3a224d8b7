#pragma once

#include "history/history_store.h"
#include "widget/pipeline/dictation_step.h"

#include <QPointer>
#include <memory>

namespace murmex::widget
{

class SessionCore;

// Writes a Batch dictation's texts and outcome into its history row. The store lives on the UI thread, so the
// write is posted there.
class HistoryStep : public DictationStep
{
public:
    HistoryStep(std::shared_ptr<SessionCore> core, QPointer<history::HistoryStore> store,
                history::HistoryStore::Ticket ticket);
    void run(Dictation &dictation) override;
    bool sees_every_outcome() const override { return true; }

private:
    std::shared_ptr<SessionCore> _core;
    QPointer<history::HistoryStore> _store;
    history::HistoryStore::Ticket _ticket;
};

} // namespace murmex::widget
