#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Delivers text to the focused window as keystrokes, or to the clipboard. Typing blocks the calling thread; no
// operation throws, every failure is a false result.
namespace murmex::text
{

inline constexpr double DEFAULT_TYPING_INTERVAL = 0.03;
inline constexpr int DEFAULT_DELAY_SECONDS = 3;
inline const QString OUTPUT_MODE_CLIPBOARD = QStringLiteral("clipboard");
inline const QString OUTPUT_MODE_AUTO_TYPE = QStringLiteral("auto_type");

inline constexpr std::uint16_t VK_RETURN = 13;
inline constexpr std::uint16_t VK_TAB = 9;

// True when the text was typed into the focused window; false when it was not, on every system.
bool type_text(const QString &text, double interval = DEFAULT_TYPING_INTERVAL);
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
bool paste_text(const QString &text);
bool send_shortcut(const std::vector<std::string> &keys);

template<typename... Keys> bool send_shortcut(const Keys &...keys)
{
    return send_shortcut(std::vector<std::string> { std::string(keys)... });
}

using CountdownCallback = std::function<void(int seconds_left)>;
using DoneCallback = std::function<void()>;

// The countdown-and-type thread started by auto_type. It is detached: it never keeps the process alive.
class AutoTypeThread
{
public:
    bool finished() const;
    // Waits up to `timeout_seconds`; true when the thread has finished.
    bool wait(double timeout_seconds) const;

    struct State;
    explicit AutoTypeThread(std::shared_ptr<State> state)
        : _state(std::move(state))
    {
    }

private:
    std::shared_ptr<State> _state;
};

AutoTypeThread auto_type(const QString &text, int delay_seconds = DEFAULT_DELAY_SECONDS,
                         CountdownCallback on_countdown = {}, DoneCallback on_done = {});
void deliver(const QString &text, const QString &mode = OUTPUT_MODE_CLIPBOARD,
             int delay_seconds = DEFAULT_DELAY_SECONDS, CountdownCallback on_countdown = {}, DoneCallback on_done = {});

bool _type_text_windows(const QString &text, double interval);
bool _type_text_automation(const QString &text, double interval);

// UTF-16 code units in order: a character beyond the Basic Multilingual Plane gives two, high surrogate first.
std::vector<std::uint16_t> _iter_utf16_units(const QString &text);

// One keystroke pair of the native layer: a virtual key (Enter, Tab) or one UTF-16 unit.
struct NativeKeystroke {
    bool unicode = false;
    std::uint16_t code = 0;

    bool operator==(const NativeKeystroke &) const = default;
};

// The native keystrokes of a text, one group per character; the typing pause follows each group. A carriage
// return and line feed pair is one Enter.
std::vector<std::vector<NativeKeystroke>> _native_keystrokes(const QString &text);

} // namespace murmex::text
