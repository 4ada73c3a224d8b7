/*
 * Judges a delivery by its outcome alone and presses nothing itself.
 */
#include "text/auto_enter.h"

namespace murmex::text
{

bool press_enter_after(bool auto_enter, const DeliveryOutcome &outcome)
{
    if (!auto_enter || !outcome.into_window || !outcome.whole_text || !outcome.same_window)
        return false;
    if (outcome.text.trimmed().isEmpty())
        return false;
    // The blank test above guarantees back() a character.
    const QChar last = outcome.text.back();
    return last != u'\n' && last != u'\r';
}

} // namespace murmex::text
