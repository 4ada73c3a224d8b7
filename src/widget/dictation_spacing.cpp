#include "widget/session_controller.h"

namespace murmex::widget
{

namespace
{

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

QString SessionCore::joined_to_previous(const QString &last_char, const QString &text)
{
    if (last_char.isEmpty() || text.isEmpty())
        return text;
    const char32_t p = last_char.toUcs4().value(0);
    const char32_t f = text.toUcs4().value(0);
    if (QChar::isSpace(p) || !opens_a_word(f))
        return text;
    return QLatin1Char(' ') + text;
}

std::optional<unsigned long long> SessionCore::focused_window()
{
    return ports.focused_window ? ports.focused_window() : std::nullopt;
}

bool SessionCore::deliver_next_dictation(const QString &text, const std::atomic<bool> *cancelled)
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
    const bool delivered = deliver_text(spaced, false, cancelled);
    // A cancel stops between pieces: how much arrived is not known.
    if (delivered && !(cancelled && *cancelled))
        note_dictation(window, spaced);
    else
        forget_last_dictation();
    return delivered;
}

void SessionCore::note_dictation(std::optional<unsigned long long> window, const QString &delivered)
{
    std::lock_guard lock(_dictation_lock);
    _last_dictation_window = window;
    _last_dictation_char = window ? last_char_of(delivered) : QString();
}

void SessionCore::forget_last_dictation()
{
    std::lock_guard lock(_dictation_lock);
    _last_dictation_window.reset();
    _last_dictation_char.clear();
}

} // namespace murmex::widget
