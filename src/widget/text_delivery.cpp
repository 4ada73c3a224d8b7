#include "widget/text_delivery.h"

#include "platform/desktop_conventions.h"
#include "widget/session_core.h"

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
// Long enough to let go of a slowly pressed Stop; a user who keeps holding keys is not kept waiting for the text.
constexpr auto MODIFIER_RELEASE_WAIT = std::chrono::seconds(3);
constexpr auto MODIFIER_POLL = std::chrono::milliseconds(40);

// Text that opens a new word: a space keeps it off the previous word. Punctuation that closes or follows a word
// (, . ; : ! ? ) ] and the like) belongs to the text before it.
bool opens_a_word(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Punctuation_Open:
    case QChar::Punctuation_InitialQuote:
    case QChar::Symbol_Currency:
        return true;
    default:
        return QChar::isLetterOrNumber(c);
    }
}

QString last_char_of(const QString &text)
{
    const auto points = text.toUcs4();
    return points.isEmpty() ? QString() : QString::fromUcs4(reinterpret_cast<const char32_t *>(&points.back()), 1);
}

} // namespace

TextDelivery::TextDelivery(SessionCore &core)
    : _core(core)
{
}

void TextDelivery::_execute_voice_actions(const QStringList &actions)
{
    const QStringList undo { QString::fromStdString(platform::shortcut_modifier()), QStringLiteral("z") };
    if (actions.contains(QLatin1String("undo_last")))
        await_released_modifiers();
    for (const QString &action : actions)
        if (action == QLatin1String("undo_last"))
            _core.ports.send_shortcut(undo);
}

double TextDelivery::typing_interval(config::TypingMode mode, bool live)
{
    if (mode == config::TypingMode::fast)
        return FAST_INTERVAL;
    return live ? COMPATIBLE_LIVE_INTERVAL : COMPATIBLE_BATCH_INTERVAL;
}

void TextDelivery::await_released_modifiers(const std::atomic<bool> *cancelled)
{
    if (!_core.ports.user_holds_modifiers || keys_held_to_talk)
        return;
    const auto until = std::chrono::steady_clock::now() + MODIFIER_RELEASE_WAIT;
    bool waited = false;
    while (_core.ports.user_holds_modifiers() && !keys_held_to_talk && !(cancelled && *cancelled)
           && std::chrono::steady_clock::now() < until) {
        if (!waited && on_waiting_for_keys)
            on_waiting_for_keys(true);
        waited = true;
        std::this_thread::sleep_for(MODIFIER_POLL);
    }
    if (waited && on_waiting_for_keys)
        on_waiting_for_keys(false);
}

bool TextDelivery::deliver_text(const QString &text, bool live, config::TypingMode mode,
                                const std::atomic<bool> *cancelled)
{
    await_released_modifiers(cancelled);
    if (mode == config::TypingMode::paste)
        return !(cancelled && *cancelled) ? _core.ports.paste_text(text) : true;
    const double interval = typing_interval(mode, live);
    if (live)
        return _core.ports.type_text(text, interval, nullptr);
    // One delivery for the whole transcript, typed in pieces so that a close waits for one piece at most.
    static const std::atomic<bool> never { false };
    if (cancelled && *cancelled)
        return true;
    return _core.ports.type_text(text, interval, cancelled ? cancelled : &never);
}

QString TextDelivery::joined_to_previous(const QString &last_char, const QString &text)
{
    if (last_char.isEmpty() || text.isEmpty())
        return text;
    const char32_t p = last_char.toUcs4().value(0);
    const char32_t f = text.toUcs4().value(0);
    if (QChar::isSpace(p) || !opens_a_word(f))
        return text;
    return QLatin1Char(' ') + text;
}

std::optional<unsigned long long> TextDelivery::focused_window()
{
    return _core.ports.focused_window ? _core.ports.focused_window() : std::nullopt;
}

bool TextDelivery::deliver_next_dictation(const QString &text, config::TypingMode mode,
                                          const std::atomic<bool> *cancelled)
{
    // The click on the target gave it the focus, so the focused window is the one the text goes to.
    const auto window = focused_window();
    QString last_char;
    {
        std::lock_guard lock(_dictation_lock);
        if (window && window == _last_dictation_window)
            last_char = _last_dictation_char;
    }
    const QString spaced = joined_to_previous(last_char, text);
    const bool delivered = deliver_text(spaced, false, mode, cancelled);
    // A cancel stops between pieces: how much arrived is not known.
    if (delivered && !(cancelled && *cancelled))
        note_dictation(window, spaced);
    else
        forget_last_dictation();
    return delivered;
}

void TextDelivery::note_dictation(std::optional<unsigned long long> window, const QString &delivered)
{
    std::lock_guard lock(_dictation_lock);
    _last_dictation_window = window;
    _last_dictation_char = window ? last_char_of(delivered) : QString();
}

void TextDelivery::forget_last_dictation()
{
    std::lock_guard lock(_dictation_lock);
    _last_dictation_window.reset();
    _last_dictation_char.clear();
}

} // namespace murmex::widget
