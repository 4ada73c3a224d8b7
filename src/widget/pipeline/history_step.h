#pragma once

#include "history/history_store.h"
#include "widget/pipeline/dictation_step.h"

#include <QPointer>
#include <memory>

namespace murmex::widget
{

class SessionCore;

// Writes a Batch dictation's texts and outcome into its history row. The store lives on the UI thread, so the
// write is posted there. A recording sent again names its row by id; giving such a retry up leaves the row as it
// was, still waiting for its text.
class HistoryStep : public DictationStep
{
public:
    HistoryStep(std::shared_ptr<SessionCore> core, QPointer<history::HistoryStore> store,
                history::HistoryStore::Ticket ticket, qint64 row_id = 0);
    void run(Dictation &dictation) override;
    bool sees_every_outcome() const override { return true; }

private:
    std::shared_ptr<SessionCore> _core;
    QPointer<history::HistoryStore> _store;
    history::HistoryStore::Ticket _ticket;
    qint64 _row_id;
};

} // namespace murmex::widget
