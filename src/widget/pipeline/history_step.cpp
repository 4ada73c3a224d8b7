/*
 * Sums up a dictation's end as one history status with its texts, then posts the write to the
 * thread that owns the store. It changes nothing in the dictation itself.
 */
#include "widget/pipeline/history_step.h"

#include "widget/session_core.h"

namespace murmex::widget
{

HistoryStep::HistoryStep(std::shared_ptr<SessionCore> core, QPointer<history::HistoryStore> store,
                         history::HistoryStore::Ticket ticket, qint64 row_id)
    : _core(std::move(core))
    , _store(std::move(store))
    , _ticket(ticket)
    , _row_id(row_id)
{
}

void HistoryStep::run(Dictation &dictation)
{
    history::Status status = history::Status::delivered;
    history::DictationChange change;
    change.raw_text = dictation.raw_text;
    change.text = dictation.text;
    // Cancellation is tested first, so a failure that follows a cancel is not recorded as one.
    if (dictation.was_cancelled() || dictation.outcome == DictationOutcome::cancelled) {
        if (_row_id != 0)
            return;
        status = history::Status::cancelled;
    } else if (dictation.outcome == DictationOutcome::failed) {
        status = history::Status::failed;
        change.error = dictation.error;
        // The upload file is the only whole copy of a take the disk refused: it waits for the retry.
        if (dictation.held_in_memory)
            change.audio_path = dictation.audio_path;
    } else if (dictation.on_clipboard) {
        status = history::Status::clipboard;
    }
    // A row sent again may still hold an earlier try's error; a try that did not fail hands over
    // an empty one.
    if (status != history::Status::failed && _row_id != 0)
        change.error = QString();
    // The task holds copies, as it may run after this step is gone. The QPointer turns null if the
    // store is deleted first. Row 0 means no id, so the ticket finds the row.
    _core->post([store = _store, ticket = _ticket, row = _row_id, status, change] {
        if (store && row != 0)
            store->finish_row(row, status, change);
        else if (store)
            store->finish(ticket, status, change);
    });
}

} // namespace murmex::widget
