#pragma once

#include "widget/batch_work.h"
#include "widget/kept_dictation.h"
#include "widget/pipeline/dictation_pipeline.h"
#include "widget/session_host.h"
#include "widget/session_ports.h"
#include "widget/session_state.h"
#include "widget/session_view.h"

#include <memory>

namespace murmex::widget
{

class SessionCore;

// A Batch session: the recorder on the first source that opens, then at the stop a worker that runs the recording
// through the Batch pipeline. A stop that takes long offers to give it up.
class BatchSession
{
public:
    BatchSession(SessionHost &host, SessionState &state, SessionView &view, std::shared_ptr<SessionCore> core);

    void _start_batch_mode();
    void _stop_batch();
    // Sends a kept recording again, into the target just chosen, as a Batch stop from the transcription on.
    void retry(const KeptDictation &kept);
    // At start: the newest dictation an earlier run left without its text is offered for Retry, with a notice; so
    // is a history that could not be read.
    void offer_waiting_dictation();
    // Hands the history row's kept recording to `found`, later, when the row has audio.
    void find_kept(qint64 row, std::function<void(const KeptDictation &)> found);
    // Taking the offer of a slow stop: back to Ready, the recording kept for a later attempt.
    void _cancel_batch_stop();
    // The offer lapses with the session.
    void drop_cancel_offer();
    // Closing: the recorder goes without a stop, and a worker still busy is given a short while.
    void abandon();

private:
    class HandOff;

    // A Batch stop that takes long: the button offers to give it up.
    void offer_batch_cancel(const std::shared_ptr<BatchWork> &work);
    void _on_transcription_done(const QString &text);
    void _on_failed(const QString &error);
    // The history, opened on first use; none when the ports keep none.
    history::HistoryStore *history();
    // Runs the pipeline on a worker; the stop it stands for is under way.
    void _run(DictationPipeline pipeline, const std::shared_ptr<BatchWork> &work);

    SessionHost &_host;
    SessionState &_state;
    SessionView &_view;
    std::shared_ptr<SessionCore> _core;
    std::shared_ptr<BatchRecorder> _recorder;
    std::shared_ptr<BatchWork> _batch_work;
    std::shared_ptr<TimerHandle> _batch_cancel_offer;
    std::unique_ptr<history::HistoryStore> _history;
    history::HistoryStore::Ticket _ticket = 0;
    // What the dictation under way keeps; Retry is offered for it when it fails.
    KeptDictation _kept;
};

} // namespace murmex::widget
