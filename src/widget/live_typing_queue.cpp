/*
 * Types Live chunks in the order they were flushed, although each has its own thread. Taking a
 * chunk or queueing a job draws the next number under the buffer lock; the work runs under the
 * typing lock when _current_turn reaches that number, then raises it and wakes the waiters. Each
 * number drawn must be passed on, or everything after it waits forever. The last typed character
 * and the session's totals are changed only within a turn, so a job queued after a chunk sees that
 * chunk's result.
 */
#include "widget/live_typing_queue.h"

#include "text/auto_enter.h"
#include "widget/session_core.h"

namespace murmex::widget
{

namespace
{

bool begins_with_space(const QString &text)
{
    return !text.isEmpty() && text.front().isSpace();
}

bool ends_with_space(const QString &text)
{
    return !text.isEmpty() && text.back().isSpace();
}

} // namespace

LiveTypingQueue::LiveTypingQueue(SessionCore &core)
    : _core(core)
{
}

// The first piece in an empty buffer decides whether the chunk begins a word. Within one stream
// "hel" and "lo" join to "hello", while "again" from a new stream after "hello" gets a space
// between them.
void LiveTypingQueue::append_live_piece(const QString &piece, bool starts_stream)
{
    std::lock_guard lock(_buffer_lock);
    if (_live_text_buffer.isEmpty())
        _chunk_starts_word = starts_stream || begins_with_space(piece);
    else if (starts_stream && !begins_with_space(piece) && !ends_with_space(_live_text_buffer.back()))
        _live_text_buffer.append(QStringLiteral(" "));
    _live_text_buffer.append(piece);
}

bool LiveTypingQueue::take_live_chunk(QString &raw, unsigned long long &turn, bool &starts_word)
{
    std::lock_guard lock(_buffer_lock);
    if (_live_text_buffer.isEmpty())
        return false;
    raw = _live_text_buffer.join(QString());
    _live_text_buffer.clear();
    starts_word = _chunk_starts_word;
    // Drawn under the same lock that empties the buffer, so the numbers follow the order of the
    // text.
    turn = _next_turn++;
    return true;
}

// Draws no number, as nothing is left to type. The word flag can stay, because the next piece sets
// it anew.
void LiveTypingQueue::clear_live_buffer()
{
    std::lock_guard lock(_buffer_lock);
    _live_text_buffer.clear();
}

// After "o", a chunk "world" that begins a word becomes " world"; " world" stays as it is, and so
// does "ld" when it continues a word.
QString LiveTypingQueue::spaced_chunk(const QString &last_typed_char, const QString &text, bool starts_word)
{
    if (!starts_word || text.isEmpty() || last_typed_char.isEmpty())
        return text;
    // Whole code points are compared, so a character made of two UTF-16 units is not judged by
    // half of it.
    const char32_t p = last_typed_char.toUcs4().value(0);
    const char32_t f = text.toUcs4().value(0);
    if (QChar::isSpace(p) || QChar::isSpace(f))
        return text;
    return QLatin1Char(' ') + text;
}

QString LiveTypingQueue::_prepare_live_chunk_for_typing(const QString &text, bool starts_word)
{
    std::lock_guard lock(_live_type_lock);
    return spaced_chunk(_last_live_typed_char, text, starts_word);
}

QString LiveTypingQueue::last_live_typed_char()
{
    std::lock_guard lock(_live_type_lock);
    return _last_live_typed_char;
}

void LiveTypingQueue::type_live_chunk(unsigned long long turn, const QString &raw, const Processed &processed,
                                      bool starts_word, config::TypingMode mode)
{
    // The typing thread keeps the core alive beyond the window.
    _core.ports.start_thread([this, keep = _core.shared_from_this(), turn, raw, processed, starts_word, mode] {
        bool failed = false;
        {
            std::unique_lock lock(_live_type_lock);
            // The wait releases the lock, so earlier chunks can take it and finish.
            _typing_turn.wait(lock, [&] { return _current_turn == turn; });
            // An undo belongs after the chunks before it have been typed, and before this chunk's text.
            if (!processed.actions.isEmpty())
                _core.delivery.forget_last_dictation();
            // A failing voice action must not keep the text from being typed or the turn from
            // passing.
            try {
                _core.delivery._execute_voice_actions(processed.actions);
            } catch (...) {
            }
            // Counted before typing, so the raw text also holds chunks that fail to reach the
            // target.
            _typed.raw += raw;
            // Text of only spoken line breaks is typed too; only an empty chunk has nothing to type.
            if (!processed.text.isEmpty()) {
                // The space can be decided only now, when the chunk before has settled the last
                // typed character.
                const QString text = spaced_chunk(_last_live_typed_char, processed.text, starts_word);
                if (_core.delivery.deliver_text(text, true, mode)) {
                    _typed.text += text;
                    const auto code_points = text.toUcs4();
                    _last_live_typed_char
                        = QString::fromUcs4(reinterpret_cast<const char32_t *>(&code_points.back()), 1);
                    // A Batch dictation after this session continues from its text.
                    _core.delivery.note_dictation(_core.delivery.focused_window(), text);
                } else {
                    _core.delivery.forget_last_dictation();
                    ++_typed.failures;
                    failed = true;
                }
            }
            ++_current_turn;
        }
        // Wakes all waiters, as each waits for its own number and a single wake-up could reach the
        // wrong one.
        _typing_turn.notify_all();
        if (failed) {
            // Failed chunks add up on the clipboard: the word boundary goes with the chunk.
            const QString kept = starts_word && !begins_with_space(raw) ? QLatin1Char(' ') + raw : raw;
            // Called after the lock is released, so the hand-off does not hold up the next chunk.
            if (on_live_typing_failed)
                on_live_typing_failed(kept);
            _core._log_reliability_event(QStringLiteral("typing_failed"), std::nullopt, QStringLiteral("typing_failed"),
                                         QStringLiteral("live_chunk"));
        }
    });
}

// Shares the chunks' numbering, so a job runs after all chunks flushed before it and ahead of
// later ones. The job holds the typing lock: it must not queue another turn itself, and must not
// throw, or its number would never pass.
void LiveTypingQueue::in_turn(std::function<void()> job, bool at_once_allowed)
{
    unsigned long long turn;
    {
        std::lock_guard lock(_buffer_lock);
        turn = _next_turn++;
    }
    std::unique_lock lock(_live_type_lock);
    if (at_once_allowed && _current_turn == turn) {
        job();
        ++_current_turn;
        lock.unlock();
        _typing_turn.notify_all();
        return;
    }
    lock.unlock();
    _core.ports.start_thread([this, keep = _core.shared_from_this(), turn, job = std::move(job)] {
        {
            std::unique_lock lock(_live_type_lock);
            _typing_turn.wait(lock, [&] { return _current_turn == turn; });
            job();
            ++_current_turn;
        }
        _typing_turn.notify_all();
    });
}

void LiveTypingQueue::reset_last_live_typed_char()
{
    in_turn(
        [this] {
            _last_live_typed_char.clear();
            _typed = {};
        },
        true);
}

void LiveTypingQueue::when_typed(std::function<void(const LiveTyped &)> job)
{
    in_turn(
        [this, job = std::move(job)] {
            // Copied within the turn because a later one may clear the totals. The job then runs
            // without the lock and may take its time.
            const LiveTyped typed = _typed;
            _core.ports.start_thread([job, typed] { job(typed); });
        },
        true);
}

void LiveTypingQueue::finish_session(bool auto_enter, bool whole, std::optional<unsigned long long> window)
{
    // A key press waits for no one on the UI thread: Enter goes from a typing thread.
    in_turn(
        [this, auto_enter, whole, window] {
            if (auto_enter) {
                // The focus is read in this turn, after the last chunk was typed, not when the
                // session stopped. Without a target window it counts as unchanged.
                const text::DeliveryOutcome outcome { _typed.failures == 0, whole,
                                                      !window || _core.delivery.focused_window() == window,
                                                      _typed.text };
                if (text::press_enter_after(true, outcome)) {
                    _core.ports.send_shortcut({ QStringLiteral("enter") });
                    _core.delivery.forget_last_dictation();
                }
            }
            // Cleared last, since the decision about Enter needs the totals.
            _last_live_typed_char.clear();
            _typed = {};
        },
        !auto_enter);
}

} // namespace murmex::widget
