#include "platform/typing_backend.h"

#include <ApplicationServices/ApplicationServices.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

// Quartz events: every character is a key event that carries its text (CGEventKeyboardSetUnicodeString), so
// the keyboard layout does not matter; chords press real virtual keys with the modifier flags set on each event.
namespace murmex::platform
{

namespace
{

constexpr CGKeyCode RETURN_KEY = 36;
constexpr CGKeyCode TAB_KEY = 48;

struct MacKey {
    CGKeyCode code;
    CGEventFlags flag; // set while the key is held when it is a modifier
};

// Several names share a key, such as "cmd", "super" and "win". Names are in lower case, which
// automation_chord() relies on when it lowers its input before the lookup.
std::map<std::string, MacKey> key_table()
{
    std::map<std::string, MacKey> keys = {
        { "command", { 55, kCGEventFlagMaskCommand } },
        { "cmd", { 55, kCGEventFlagMaskCommand } },
        { "super", { 55, kCGEventFlagMaskCommand } },
        { "win", { 55, kCGEventFlagMaskCommand } },
        { "shift", { 56, kCGEventFlagMaskShift } },
        { "alt", { 58, kCGEventFlagMaskAlternate } },
        { "option", { 58, kCGEventFlagMaskAlternate } },
        { "ctrl", { 59, kCGEventFlagMaskControl } },
        { "control", { 59, kCGEventFlagMaskControl } },
        { "enter", { RETURN_KEY, 0 } },
        { "return", { RETURN_KEY, 0 } },
        { "tab", { TAB_KEY, 0 } },
        { "space", { 49, 0 } },
        { "backspace", { 51, 0 } },
        { "esc", { 53, 0 } },
        { "escape", { 53, 0 } },
        { "delete", { 117, 0 } },
        { "del", { 117, 0 } },
        { "left", { 123, 0 } },
        { "right", { 124, 0 } },
        { "down", { 125, 0 } },
        { "up", { 126, 0 } },
        { "home", { 115, 0 } },
        { "end", { 119, 0 } },
        { "pageup", { 116, 0 } },
        { "pagedown", { 121, 0 } },
    };
    // Function key codes follow no numeric order, so they are listed from F1 to F12: index 0 gives
    // "f1" code 122, index 2 gives "f3" code 99.
    const CGKeyCode function_keys[] = { 122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111 };
    for (int i = 0; i < 12; ++i)
        keys["f" + std::to_string(i + 1)] = { function_keys[i], 0 };
    // Positions on the ANSI layout, which chords such as command+z refer to.
    const std::pair<const char *, CGKeyCode> characters[] = {
        { "a", 0 },   { "s", 1 },  { "d", 2 },  { "f", 3 },  { "h", 4 },  { "g", 5 },  { "z", 6 },  { "x", 7 },
        { "c", 8 },   { "v", 9 },  { "b", 11 }, { "q", 12 }, { "w", 13 }, { "e", 14 }, { "r", 15 }, { "y", 16 },
        { "t", 17 },  { "1", 18 }, { "2", 19 }, { "3", 20 }, { "4", 21 }, { "6", 22 }, { "5", 23 }, { "=", 24 },
        { "9", 25 },  { "7", 26 }, { "-", 27 }, { "8", 28 }, { "0", 29 }, { "]", 30 }, { "o", 31 }, { "u", 32 },
        { "[", 33 },  { "i", 34 }, { "p", 35 }, { "l", 37 }, { "j", 38 }, { "'", 39 }, { "k", 40 }, { ";", 41 },
        { "\\", 42 }, { ",", 43 }, { "/", 44 }, { "n", 45 }, { "m", 46 }, { ".", 47 }, { "`", 50 },
    };
    for (const auto &[name, code] : characters)
        keys[name] = { code, 0 };
    return keys;
}

// True means the event was created and posted, not that an application acted on it.
bool post_key(CGKeyCode code, bool down, CGEventFlags flags, const UniChar *text, UniCharCount length)
{
    CGEventRef event = CGEventCreateKeyboardEvent(nullptr, code, down);
    if (!event)
        return false;
    if (text)
        CGEventKeyboardSetUnicodeString(event, length, text);
    // Set even when 0, so the event carries exactly the modifiers asked for.
    CGEventSetFlags(event, flags);
    CGEventPost(kCGHIDEventTap, event);
    CFRelease(event);
    return true;
}

bool press(CGKeyCode code, const UniChar *text = nullptr, UniCharCount length = 0)
{
    return post_key(code, true, 0, text, length) && post_key(code, false, 0, text, length);
}

// Without the Accessibility permission the system drops posted events silently; reporting the layer missing
// lets the text go to the clipboard instead of nowhere.
bool posting_allowed()
{
    static const bool trusted = AXIsProcessTrusted();
    return trusted;
}

bool post_text(const std::u32string &text, double interval)
{
    if (!posting_allowed())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t character = text[i];
        if (character == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n')
            ++i;
        bool sent = false;
        if (character == U'\n' || character == U'\r') {
            sent = press(RETURN_KEY);
        } else if (character == U'\t') {
            sent = press(TAB_KEY);
        } else {
            UniChar units[2];
            UniCharCount length = 1;
            if (character >= 0x10000) {
                units[0] = UniChar(0xD800 + ((character - 0x10000) >> 10));
                units[1] = UniChar(0xDC00 + ((character - 0x10000) & 0x3FF));
                length = 2;
            } else {
                units[0] = UniChar(character);
            }
            sent = press(0, units, length);
        }
        if (!sent)
            return false;
        if (interval > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(interval));
    }
    return true;
}

bool post_chord(const std::vector<std::string> &keys)
{
    if (keys.empty() || !posting_allowed())
        return false;
    static const std::map<std::string, MacKey> table = key_table();
    std::vector<MacKey> chord;
    for (std::string name : keys) {
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
        const auto found = table.find(name);
        if (found == table.end())
            return false;
        chord.push_back(found->second);
    }
    CGEventFlags held = 0;
    for (const MacKey &key : chord) {
        held |= key.flag;
        if (!post_key(key.code, true, held, nullptr, 0))
            return false;
    }
    for (auto key = chord.rbegin(); key != chord.rend(); ++key) {
        held &= ~key->flag;
        if (!post_key(key->code, false, held, nullptr, 0))
            return false;
    }
    return true;
}

bool hardware_modifiers_held()
{
    // The hardware's state: the flags of keys Murmex posts do not count.
    const CGEventFlags held = CGEventSourceFlagsState(kCGEventSourceStateHIDSystemState);
    return (held
            & (kCGEventFlagMaskCommand | kCGEventFlagMaskShift | kCGEventFlagMaskAlternate | kCGEventFlagMaskControl))
        != 0;
}

class MacTypingBackend : public TypingBackend
{
public:
    bool available() override { return posting_allowed(); }
    bool type(const std::u32string &text, double interval) override { return post_text(text, interval); }
    bool chord(const std::vector<std::string> &keys) override { return post_chord(keys); }
    bool user_holds_modifiers() override { return hardware_modifiers_held(); }
};

} // namespace

TypingBackend &session_typing_backend()
{
    static MacTypingBackend backend;
    return backend;
}

} // namespace murmex::platform
