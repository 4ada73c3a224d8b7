#include "widget/session_controller.h"

#include <algorithm>
#include <thread>

namespace murmex::widget
{

namespace
{

// The long-standing pace: a Batch transcript at 0.03 s per character, Live chunks at 0.01 s.
constexpr double COMPATIBLE_BATCH_INTERVAL = 0.03;
constexpr double COMPATIBLE_LIVE_INTERVAL = 0.01;
// The shortest pause that arrived exactly in every run into Qt Quick, Tk, GTK, xterm and Chromium, on an idle and on
// a busy machine (bench/RESULTS.md): none. Key events queue up in order; what keeps text exact is that each change
// of the keymap waits until the target has taken the keys before it, not the pause.
constexpr double FAST_INTERVAL = 0.0;
// A Batch transcript is typed in pieces of this many characters, each of which gives the keyboard back when done, so
// a close during typing waits for one piece rather than the whole text.
constexpr qsizetype TYPING_PIECE_CHARS = 32;
// Long enough to let go of a slowly pressed Stop; a user who keeps holding keys is not kept waiting for the text.
constexpr auto MODIFIER_RELEASE_WAIT = std::chrono::seconds(3);
constexpr auto MODIFIER_POLL = std::chrono::milliseconds(40);

} // namespace

double SessionCore::typing_interval(config::TypingMode mode, bool live)
{
    if (mode == config::TypingMode::fast)
        return FAST_INTERVAL;
    return live ? COMPATIBLE_LIVE_INTERVAL : COMPATIBLE_BATCH_INTERVAL;
}

void SessionCore::await_released_modifiers(const std::atomic<bool> *cancelled)
{
    if (!ports.user_holds_modifiers || keys_held_to_talk)
        return;
    const auto until = std::chrono::steady_clock::now() + MODIFIER_RELEASE_WAIT;
    bool waited = false;
    while (ports.user_holds_modifiers() && !keys_held_to_talk && !(cancelled && *cancelled)
           && std::chrono::steady_clock::now() < until) {
        if (!waited && on_waiting_for_keys)
            on_waiting_for_keys(true);
        waited = true;
        std::this_thread::sleep_for(MODIFIER_POLL);
    }
    if (waited && on_waiting_for_keys)
        on_waiting_for_keys(false);
}

bool SessionCore::deliver_text(const QString &text, bool live, const std::atomic<bool> *cancelled)
{
    await_released_modifiers(cancelled);
    const config::TypingMode mode = cfg()->typing_mode;
    if (mode == config::TypingMode::paste)
        return !(cancelled && *cancelled) ? ports.paste_text(text) : true;
    const double interval = typing_interval(mode, live);
    if (live)
        return ports.type_text(text, interval);
    const QList<uint> points = text.toUcs4();
    for (qsizetype start = 0; start < points.size();) {
        if (cancelled && *cancelled)
            return true;
        qsizetype end = std::min(start + TYPING_PIECE_CHARS, points.size());
        // "\r\n" is one Enter press and stays in one piece.
        if (end < points.size() && points[end - 1] == '\r' && points[end] == '\n')
            ++end;
        if (!ports.type_text(
                QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData() + start), end - start),
                interval))
            return false;
        start = end;
    }
    return true;
}

void SessionController::_show_key_release_wait(bool waiting)
{
    if (waiting)
        _view._set_status(QStringLiteral("Release the keys to type"), QStringLiteral("MUTED"));
    else if (_is_recording)
        _view._set_status(_session_live ? QStringLiteral("Listening") : QStringLiteral("Recording"),
                          _session_live ? QStringLiteral("SUCCESS") : QStringLiteral("TEXT"));
    else if (_stopping)
        _view._set_status(QStringLiteral("Stopping..."), QStringLiteral("MUTED"));
}

} // namespace murmex::widget
