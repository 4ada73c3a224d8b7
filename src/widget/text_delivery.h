#pragma once

#include "core/typing_mode.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

namespace murmex::widget
{

class SessionCore;

// Text on its way into the target: keystrokes at the chosen pace or one paste, voice actions, and the join of
// dictations in a row into one window. Called on worker threads.
class TextDelivery
{
public:
    explicit TextDelivery(SessionCore &core);

    // Delivers a Batch transcript or a Live chunk the way the dictation's settings ask. False when it did not reach
    // the target; a cancel stops typed text quietly between pieces.
    bool deliver_text(const QString &text, bool live, config::TypingMode mode,
                      const std::atomic<bool> *cancelled = nullptr);
    static double typing_interval(config::TypingMode mode, bool live);
    std::atomic<bool> keys_held_to_talk { false };
    // Told on a worker thread when text begins and ends waiting for the keys; set by the controller.
    std::function<void(bool waiting)> on_waiting_for_keys;

    void _execute_voice_actions(const QStringList &actions);

    // Dictations in a row into one window: the window the last delivered text went to and its last character,
    // kept for the life of the process. Only text known to have arrived counts; anything uncertain forgets it.
    static QString joined_to_previous(const QString &last_char, const QString &text);
    // Delivers a Batch transcript, one space first when it follows the last dictation into the same window.
    bool deliver_next_dictation(const QString &text, config::TypingMode mode, const std::atomic<bool> *cancelled);
    void note_dictation(std::optional<unsigned long long> window, const QString &delivered);
    void forget_last_dictation();
    std::optional<unsigned long long> focused_window();

private:
    // Text that can wait goes out once the user has let go of Ctrl, Shift and the like, or after a few seconds:
    // a held Stop or the shortcut's own keys would turn every letter into a shortcut in the target. Live text
    // while the hold-to-talk keys are down cannot wait; the keyboard layer lets the modifiers go for it instead.
    void await_released_modifiers(const std::atomic<bool> *cancelled = nullptr);

    SessionCore &_core;
    std::mutex _dictation_lock;
    std::optional<unsigned long long> _last_dictation_window;
    QString _last_dictation_char;
};

} // namespace murmex::widget
