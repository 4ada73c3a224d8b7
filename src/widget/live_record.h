#pragma once

#include "core/settings.h"
#include "history/history_store.h"
#include "widget/kept_dictation.h"
#include "widget/session_ports.h"

#include <QString>
#include <memory>

namespace murmex::widget
{

class SessionCore;

// What a Live session leaves: its audio, kept in the history's recordings folder for the session's whole length,
// and its history row, written as `interrupted` when the session starts and given its outcome once the chunks
// flushed by then are typed. UI thread only.
class LiveRecord
{
public:
    explicit LiveRecord(std::shared_ptr<SessionCore> core);
    ~LiveRecord();

    // A new session from `source` for `application`: its audio and its row.
    void begin(const config::Settings &record, const QString &source, const QString &application);
    // The session's audio; none where the ports make none.
    const std::shared_ptr<LiveAudio> &audio() const { return _audio; }
    // The session's row and audio file, for a Retry; the row is 0 until the history has written it.
    const KeptDictation &kept() const { return _kept; }
    // The outcome: the audio is completed first, then the row gets the texts, the outcome and the error. A
    // delivered session whose chunks did not all reach the target is left on the clipboard instead.
    void finish(history::Status status, const QString &error = {});
    // Closing: the audio is completed now and the row stays `interrupted`, with the audio for a later attempt.
    void abandon();

private:
    std::shared_ptr<SessionCore> _core;
    std::unique_ptr<history::HistoryStore> _history;
    history::HistoryStore::Ticket _ticket = 0;
    bool _open = false;
    std::shared_ptr<LiveAudio> _audio;
    KeptDictation _kept;
};

} // namespace murmex::widget
