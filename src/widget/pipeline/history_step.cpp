#include "widget/pipeline/history_step.h"

#include "widget/session_core.h"

namespace murmex::widget
{

HistoryStep::HistoryStep(std::shared_ptr<SessionCore> core, QPointer<history::HistoryStore> store,
                         history::HistoryStore::Ticket ticket)
    : _core(std::move(core))
    , _store(std::move(store))
    , _ticket(ticket)
{
}

void HistoryStep::run(Dictation &dictation)
{
    history::Status status = history::Status::delivered;
    history::DictationChange change;
    change.raw_text = dictation.raw_text;
    change.text = dictation.text;
    if (dictation.was_cancelled() || dictation.outcome == DictationOutcome::cancelled) {
        status = history::Status::cancelled;
    } else if (dictation.outcome == DictationOutcome::failed) {
        status = history::Status::failed;
        change.error = dictation.error;
    } else if (dictation.on_clipboard) {
        status = history::Status::clipboard;
    }
    _core->post([store = _store, ticket = _ticket, status, change] {
        if (store)
            store->finish(ticket, status, change);
    });
}

} // namespace murmex::widget
