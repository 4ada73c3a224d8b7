#pragma once

#include <QString>

// Whether Enter is pressed after a dictation has been delivered, e.g. to send a chat message at once. Only a text
// that reached the target window whole is sent: a half-typed message must never go out.
namespace murmex::text
{

// What became of one dictation's delivery.
struct DeliveryOutcome {
    // Typed or pasted into the target window; false for the clipboard alone, where the user pastes.
    bool into_window = false;
    // Every part of the text arrived: nothing failed, was cancelled or is still to come (Live: the session has
    // ended and its last part is delivered).
    bool whole_text = false;
    // The window that has the focus now is the one the text went to; true when that cannot be told.
    bool same_window = true;
    // All of the dictation's text, as delivered.
    QString text;
};

// True when Enter follows: auto_enter is on for this dictation (its app rule or the setting), the whole text reached
// the window that still has the focus, and the text is not blank and does not already end with a line break (a
// voice command pressed Enter there).
bool press_enter_after(bool auto_enter, const DeliveryOutcome &outcome);

} // namespace murmex::text
