#pragma once

#include "widget/session_ports.h"

#include <QString>
#include <QStringList>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace murmex::widget
{

class SessionCore;

// What a Live session's chunks came to: the service's text, the text typed, and how many chunks could not be
// typed.
struct LiveTyped {
    QString raw;
    QString text;
    int failures = 0;
};

// The Live buffer and the order in which its chunks are typed. Pieces are appended on the UI thread and taken whole
// by a flush together with the chunk's place in the typing order and whether the chunk begins a word. The service
// marks a word's start with white space at the front of a piece; the first piece of a stream begins a word too.
class LiveTypingQueue
{
public:
    explicit LiveTypingQueue(SessionCore &core);

    void append_live_piece(const QString &piece, bool starts_stream = false);
    bool take_live_chunk(QString &raw, unsigned long long &turn, bool &starts_word);
    void clear_live_buffer();
    // Runs one processed chunk's voice actions and types its text on its own thread, once every chunk flushed
    // before it is done; a typing thread waiting on a plain mutex could overtake an earlier chunk.
    void type_live_chunk(unsigned long long turn, const QString &raw, const Processed &processed, bool starts_word,
                         config::TypingMode mode);
    // A space before a chunk that begins a word and follows typed text that does not end in white space.
    static QString spaced_chunk(const QString &last_typed_char, const QString &text, bool starts_word);
    // Forgets the last typed character, and what the session's chunks came to, once the chunks already flushed
    // are typed.
    void reset_last_live_typed_char();
    // Hands what the chunks flushed so far came to to `job` once they are typed, on a thread of its own.
    void when_typed(std::function<void(const LiveTyped &)> job);
    // Ends a session the same way, first pressing Enter when `auto_enter` is on and the session's whole text
    // (`whole`: the stream ended without losing words) reached `window`, which still has the focus.
    void finish_session(bool auto_enter, bool whole, std::optional<unsigned long long> window);

    // The typing-failure hand-off of Live chunks, on the typing thread; set by the controller.
    std::function<void(const QString &raw)> on_live_typing_failed;

private:
    // The chunk as typed after the last typed character; takes the typing lock.
    QString _prepare_live_chunk_for_typing(const QString &text, bool starts_word = true);
    QString last_live_typed_char();
    // Runs `job` under the typing lock in the next turn of the typing order: at once when the turn is now and
    // `at_once_allowed`, else on a thread of its own.
    void in_turn(std::function<void()> job, bool at_once_allowed);

    SessionCore &_core;

    std::mutex _buffer_lock;
    QStringList _live_text_buffer;
    bool _chunk_starts_word = false;
    unsigned long long _next_turn = 0;

    std::mutex _live_type_lock;
    std::condition_variable _typing_turn;
    unsigned long long _current_turn = 0;
    QString _last_live_typed_char;
    // What the session has typed so far, and how many of its chunks failed.
    LiveTyped _typed;
};

} // namespace murmex::widget
