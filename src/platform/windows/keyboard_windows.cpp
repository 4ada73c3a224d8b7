#include "platform/windows/windows_keyboard.h"

#include "platform/windows/send_input_records.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

// Native typing hands each keystroke pair to SendInput. The layout layer, the second choice and the one chords
// use, presses the layout's own keys through keybd_event, so applications that ignore Unicode packets
// still see ordinary keys; only characters without a plain or shifted key on the layout go as Unicode packets.
namespace murmex::platform
{

namespace
{

static_assert(KEYBOARD_INPUT_TYPE == INPUT_KEYBOARD && KEY_UP_FLAG == KEYEVENTF_KEYUP
              && UNICODE_FLAG == KEYEVENTF_UNICODE);

using SendInputCall = UINT(WINAPI *)(UINT, LPINPUT, int);

SendInputCall bound_send_input()
{
    static const SendInputCall call = [] {
        const HMODULE user32 = GetModuleHandleW(L"user32.dll");
        return user32 ? reinterpret_cast<SendInputCall>(reinterpret_cast<void *>(GetProcAddress(user32, "SendInput")))
                      : nullptr;
    }();
    return call;
}

// Each side's own key: the right-hand ones and the Windows keys sit in the extended block.
constexpr ChordKey MODIFIERS[] = {
    { VK_LSHIFT, false }, { VK_RSHIFT, false }, { VK_LCONTROL, false }, { VK_RCONTROL, true },
    { VK_LMENU, false },  { VK_RMENU, true },   { VK_LWIN, true },      { VK_RWIN, true },
};

// An unassigned virtual key. Pressed before a held Alt or Windows key is let go, it keeps the release from counting
// as a tap of that key, which would open the target's menu bar or the Start menu.
constexpr WORD MASK_KEY = 0xE8;

// A key Murmex sends while the user holds a modifier would combine with it (Ctrl+letter, Shift+Enter), so each key
// is sent between key-ups of the modifiers down at that moment and key-downs that put them back, all in one SendInput
// call: no key of the user's comes between, so a modifier the user lets go of meanwhile is let go after the call and
// stays up. Left up instead, a held modifier would let the repeats of the shortcut's own key (Space, while the
// hold-to-talk keys are down) reach the target as typed spaces.
std::vector<ChordKey> held_modifiers()
{
    std::vector<ChordKey> held;
    for (const ChordKey &key : MODIFIERS)
        if (GetAsyncKeyState(key.vk) & 0x8000)
            held.push_back(key);
    return held;
}

bool needs_mask(const std::vector<ChordKey> &held)
{
    return std::any_of(held.begin(), held.end(), [](const ChordKey &key) {
        return key.vk == VK_LMENU || key.vk == VK_RMENU || key.vk == VK_LWIN || key.vk == VK_RWIN;
    });
}

INPUT key_input(const KeyRecord &record)
{
    INPUT input {};
    input.type = KEYBOARD_INPUT_TYPE;
    input.ki.wVk = record.vk;
    input.ki.wScan = record.scan;
    input.ki.dwFlags = record.flags;
    return input;
}

KeyRecord chord_key_record(const ChordKey &key, bool down)
{
    return { key.vk, WORD(MapVirtualKeyW(key.vk, MAPVK_VK_TO_VSC)),
             DWORD(down ? 0 : KEYEVENTF_KEYUP) | (key.extended ? KEYEVENTF_EXTENDEDKEY : 0) };
}

// A tap of the unassigned key, after which a lone press and release of Alt or Windows is no tap of its own.
void add_mask_tap(std::vector<KeyRecord> &records, const std::vector<ChordKey> &held)
{
    if (needs_mask(held)) {
        records.push_back(chord_key_record({ MASK_KEY, false }, true));
        records.push_back(chord_key_record({ MASK_KEY, false }, false));
    }
}

// The presses that put the held modifiers back; the user's own release of Alt later must not open a menu either.
std::vector<KeyRecord> restore_records(const std::vector<ChordKey> &held)
{
    std::vector<KeyRecord> records;
    for (const ChordKey &key : held)
        records.push_back(chord_key_record(key, true));
    add_mask_tap(records, held);
    return records;
}

// The key-ups that let go of the held modifiers, in the order they must be sent.
std::vector<KeyRecord> release_records(const std::vector<ChordKey> &held)
{
    std::vector<KeyRecord> records;
    add_mask_tap(records, held);
    for (const ChordKey &key : held)
        records.push_back(chord_key_record(key, false));
    return records;
}

// The keys framed by the releases of the held modifiers and their presses again, as one SendInput call.
bool send_with_modifiers_lifted(const std::vector<KeyRecord> &keys)
{
    const SendInputCall send = bound_send_input();
    if (!send)
        return false;
    const std::vector<ChordKey> held = held_modifiers();
    std::vector<INPUT> inputs;
    for (const KeyRecord &record : release_records(held))
        inputs.push_back(key_input(record));
    for (const KeyRecord &record : keys)
        inputs.push_back(key_input(record));
    for (const KeyRecord &record : restore_records(held))
        inputs.push_back(key_input(record));
    return send(UINT(inputs.size()), inputs.data(), sizeof(INPUT)) == inputs.size();
}

bool send_pair(const KeyPair &pair)
{
    return send_with_modifiers_lifted({ pair.begin(), pair.end() });
}

// The key (and Shift, Ctrl, Alt) that produce a character on the current layout.
std::optional<std::vector<ChordKey>> layout_keys(char32_t character)
{
    if (character > 0xFFFF)
        return std::nullopt;
    // The layout of the window that receives the keys, which may differ from this thread's.
    const HKL layout = GetKeyboardLayout(GetWindowThreadProcessId(GetForegroundWindow(), nullptr));
    const SHORT scan = VkKeyScanExW(WCHAR(character), layout);
    if (scan == -1)
        return std::nullopt;
    std::vector<ChordKey> keys;
    const int shift_state = HIBYTE(scan);
    if (shift_state & 2)
        keys.push_back({ VK_CONTROL, false });
    if (shift_state & 4)
        keys.push_back({ VK_MENU, false });
    if (shift_state & 1)
        keys.push_back({ VK_SHIFT, false });
    keys.push_back({ WORD(LOBYTE(scan)), false });
    return keys;
}

// AltGr characters (@ { [ ~ on German, French, Nordic layouts) would go as Ctrl+Alt plus a key, which the target
// may take as its own shortcut and which never yields the character in some applications: they go as Unicode.
bool behind_alt_gr(const std::vector<ChordKey> &keys)
{
    return std::any_of(keys.begin(), keys.end(),
                       [](const ChordKey &key) { return key.vk == VK_CONTROL || key.vk == VK_MENU; });
}

// Chords go through keybd_event, as they always have; the held modifiers are lifted around them the same way.
void press_chord(const std::vector<ChordKey> &keys)
{
    const std::vector<ChordKey> held = held_modifiers();
    std::vector<KeyRecord> records = release_records(held);
    for (const ChordKey &key : keys)
        records.push_back(chord_key_record(key, true));
    for (auto key = keys.rbegin(); key != keys.rend(); ++key)
        records.push_back(chord_key_record(*key, false));
    for (const KeyRecord &record : restore_records(held))
        records.push_back(record);
    for (const KeyRecord &record : records)
        keybd_event(BYTE(record.vk), BYTE(record.scan), record.flags, 0);
}

bool type_unicode(char32_t character)
{
    if (character < 0x10000)
        return send_pair(unicode_unit_pair(std::uint16_t(character)));
    const char32_t offset = character - 0x10000;
    return send_pair(unicode_unit_pair(std::uint16_t(0xD800 + (offset >> 10))))
        && send_pair(unicode_unit_pair(std::uint16_t(0xDC00 + (offset & 0x3FF))));
}

} // namespace

bool native_typing_available()
{
    return bound_send_input() != nullptr;
}

bool send_native_key(std::uint16_t vk_code)
{
    return send_pair(key_pair(vk_code));
}

bool send_native_unicode_unit(std::uint16_t unit)
{
    return send_pair(unicode_unit_pair(unit));
}

bool layout_type(const std::u32string &text, double interval)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t character = text[i];
        if (character == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n')
            ++i;
        if (character == U'\n' || character == U'\r') {
            press_chord({ { VK_RETURN, false } });
        } else if (character == U'\t') {
            press_chord({ { VK_TAB, false } });
        } else if (const auto keys = layout_keys(character); keys && !behind_alt_gr(*keys)) {
            press_chord(*keys);
        } else if (!type_unicode(character)) {
            return false;
        }
        if (interval > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(interval));
    }
    return true;
}

bool layout_chord(const std::vector<std::string> &keys)
{
    if (keys.empty())
        return false;
    std::vector<ChordKey> chord;
    for (const std::string &name : keys) {
        if (const auto key = chord_virtual_key(name)) {
            chord.push_back(*key);
            continue;
        }
        // A punctuation key such as "-" sits where the current layout puts it.
        const auto on_layout
            = name.size() == 1 ? layout_keys(char32_t(static_cast<unsigned char>(name[0]))) : std::nullopt;
        if (!on_layout)
            return false;
        chord.push_back(on_layout->back());
    }
    press_chord(chord);
    return true;
}

bool user_holds_modifier_keys()
{
    return !held_modifiers().empty();
}

} // namespace murmex::platform
