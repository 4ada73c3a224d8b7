#pragma once

#include <QString>
#include <atomic>
#include <string>
#include <vector>

namespace murmex::platform
{
class TypingBackend;
}

// Delivers text to the focused window as keystrokes of a typing backend, or to the clipboard. Typing blocks the
// calling thread; no operation throws, every failure is a false result.
namespace murmex::text
{

inline constexpr double DEFAULT_TYPING_INTERVAL = 0.03;

// True when the text was typed into the focused window; false when it was not, on every system.
// With `cancelled`, the text is one delivery typed in pieces, and a cancel stops it after the piece under way (true).
bool type_text(platform::TypingBackend &keys, const QString &text, double interval = DEFAULT_TYPING_INTERVAL,
               const std::atomic<bool> *cancelled = nullptr);
bool copy_to_clipboard(const QString &text);

// How long a paste waits for the target to read the clipboard before it counts as refused, and the quiet spell
// after the last read by which the target has taken the whole text (a program may read it in several formats).
inline constexpr double PASTE_FETCH_WAIT = 3.0;
inline constexpr double PASTE_SETTLE = 0.15;
// Reads keep the quiet spell going at most this long after the first one.
inline constexpr double PASTE_SETTLE_LIMIT = 1.0;

// The paste chord of this system: command+V on macOS, ctrl+V elsewhere.
std::vector<std::string> paste_keys();

// Puts the text into the focused window with the paste chord, one line at a time with the Enter key between lines
// as typed text presses it, and then gives the clipboard back what it held. True once the target has read every
// line; false when the clipboard could not be read or set, no window could receive the chord, or the target did
// not read the clipboard in time. The clipboard holds its earlier content afterwards in every case.
bool paste_text(platform::TypingBackend &keys, const QString &text);
bool send_shortcut(platform::TypingBackend &keys, const std::vector<std::string> &names);

} // namespace murmex::text
