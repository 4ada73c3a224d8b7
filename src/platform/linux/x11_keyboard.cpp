/*
 * Types text and key chords through XTest. Typing reads the keymap, picks the layout group that
 * covers the text best and taps its keys; characters the layout lacks are placed on keycodes
 * without symbols, in batches, and those keycodes are emptied at the end. Keys travel as bare
 * keycodes that the target translates by the keymap it has at that moment, so each change that
 * would redefine a keycode already used waits until the target has caught up. The user's held keys
 * and keyboard state are set aside by guard objects for the time of the sending.
 */
#include "platform/linux/x11_keyboard.h"

#include "platform/linux/x11_focus_target.h"
#include "platform/linux/x11_held_keys_release.h"
#include "platform/linux/x11_injected_keys.h"
#include "platform/linux/x11_keyboard_state_guard.h"
#include "platform/linux/x11_support.h"
#include "platform/typing_backend.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

namespace murmex::platform
{

namespace
{

constexpr int PING_TIMEOUT_MS = 5000;
// Without a ping reply, the time a target is given to process keys that still use the old keymap.
constexpr auto CATCH_UP_GUARD = std::chrono::milliseconds(500);

// Group 1 keysyms that stand for one Unicode character: Latin-1 and the Unicode keysym range.
char32_t code_point_of(KeySym keysym)
{
    // In Latin-1 a keysym equals its code point: 0xe9 is U+00E9.
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff))
        return static_cast<char32_t>(keysym);
    // Above Latin-1 the keysym is the code point plus 0x1000000, so 0x10020ac gives U+20AC. The
    // result 0 stands for no character.
    if (keysym >= 0x1000100 && keysym <= 0x110ffff)
        return static_cast<char32_t>(keysym - 0x1000000);
    return 0;
}

// The reverse of code_point_of for characters that pass is_typeable; control characters must be
// filtered out before.
KeySym keysym_of(char32_t code_point)
{
    if ((code_point >= 0x20 && code_point <= 0x7e) || (code_point >= 0xa0 && code_point <= 0xff))
        return code_point;
    return 0x1000000 + code_point;
}

// Leaves out the control characters, the surrogates and values beyond Unicode, none of which a key
// could stand for. Newline and tab fail here too and are typed by keys of their own.
bool is_typeable(char32_t c)
{
    return c >= 0x20 && c != 0x7f && !(c >= 0x80 && c < 0xa0) && !(c >= 0xd800 && c <= 0xdfff) && c <= 0x10ffff;
}

void pause_for(double interval)
{
    if (interval > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(interval));
}

} // namespace

X11Keyboard::X11Keyboard()
{
    const char *display_name = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    // When only a Wayland display is named there is no X server to open. The display then stays
    // null, and type and chord return false.
    if ((!display_name || !*display_name) && wayland && *wayland)
        return;
    _display = XOpenDisplay(nullptr);
    if (!_display)
        return;
    int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    int xtest_event = 0, xtest_error = 0, xtest_major = 0, xtest_minor = 0;
    if (!XkbQueryExtension(_display, &opcode, &event, &error, &major, &minor)
        || !XTestQueryExtension(_display, &xtest_event, &xtest_error, &xtest_major, &xtest_minor)) {
        XCloseDisplay(_display);
        _display = nullptr;
        return;
    }
    track_x_errors(_display);
    // Qt answers a ping with StructureNotifyMask on the root rather than SubstructureNotifyMask.
    XSelectInput(_display, DefaultRootWindow(_display), StructureNotifyMask | SubstructureNotifyMask);
    // A keycode is 0 when the keymap has no such key; type refuses to start if any of the three is
    // missing.
    _shift = XKeysymToKeycode(_display, XK_Shift_L);
    _return = XKeysymToKeycode(_display, XK_Return);
    _tab = XKeysymToKeycode(_display, XK_Tab);
}

X11Keyboard::~X11Keyboard()
{
    if (!_display)
        return;
    XCloseDisplay(_display);
    untrack_x_errors(_display);
}

bool X11Keyboard::_failed() const
{
    return x_error_count(_display) > 0;
}

// Rebuilds the character table of each group and the list of free keycodes. It runs for each call
// to type or chord, as the user may have changed the layout since. If the map cannot be read, the
// table stays empty, which the callers check.
void X11Keyboard::_read_keymap()
{
    _groups.clear();
    _spare.clear();
    XkbDescPtr xkb = XkbGetMap(_display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!xkb)
        return;
    // The number of groups is a property of single keys, so the keymap has as many as its widest
    // key.
    int groups = 1;
    for (int keycode = xkb->min_key_code; keycode <= xkb->max_key_code; ++keycode)
        groups = std::max(groups, static_cast<int>(XkbKeyNumGroups(xkb, keycode)));
    _groups.assign(groups, {});
    for (int keycode = xkb->min_key_code; keycode <= xkb->max_key_code; ++keycode) {
        const KeySym *syms = XkbKeySymsPtr(xkb, keycode);
        const int count = XkbKeyNumSyms(xkb, keycode);
        // This also holds for a key with no symbols at all, so the keys that go on have at least
        // one group and the modulo below does not divide by zero.
        if (std::all_of(syms, syms + count, [](KeySym k) { return k == NoSymbol; })) {
            if (keycode > 8)
                _spare.push_back(keycode);
            continue;
        }
        // Keys with fewer groups than the keymap wrap around, as the server does with them.
        const int key_groups = XkbKeyNumGroups(xkb, keycode);
        for (int group = 0; group < groups; ++group) {
            // With three groups in the keymap, a key that has two uses its first again for the
            // third: 2 % 2 is 0.
            const int own_group = group % key_groups;
            // Two levels are what a tap can reach with or without Shift. A character on a higher
            // level counts as lacking and is given a spare keycode.
            const int width = std::min(static_cast<int>(XkbKeyGroupWidth(xkb, keycode, own_group)), 2);
            // Plain and shifted levels; the plain key wins. Keypad keysyms fall outside code_point_of.
            for (int level = 0; level < width; ++level) {
                const char32_t c = code_point_of(XkbKeySymEntry(xkb, keycode, level, own_group));
                if (!c)
                    continue;
                auto &keys = _groups[group];
                // The first key found for a character stays, unless it needs Shift and a later key
                // gives the character plain.
                const auto it = keys.find(c);
                if (it == keys.end() || (level == 0 && it->second.shift))
                    keys[c] = { static_cast<KeyCode>(keycode), level == 1 };
            }
        }
    }
    XkbFreeKeyboard(xkb, 0, True);
}

// Counts occurrences, not distinct characters, so a frequent letter weighs more. The table must
// have at least one group.
int X11Keyboard::_group_for(const std::u32string &text, int active) const
{
    // Every character a layout lacks costs a keymap change, so the layout holding most of the text types it; the
    // user's own layout wins a tie and is then left alone.
    const auto covered = [&](int group) {
        return std::count_if(text.begin(), text.end(), [&](char32_t c) { return _groups[group].count(c) > 0; });
    };
    const int groups = static_cast<int>(_groups.size());
    // An active group the table does not know falls back to the first.
    int best = active < groups ? active : 0;
    auto best_covered = covered(best);
    for (int group = 0; group < groups; ++group) {
        // The comparison is strict: if the active group covers 8 characters, another needs 9 to
        // replace it.
        if (const auto count = covered(group); count > best_covered) {
            best = group;
            best_covered = count;
        }
    }
    return best;
}

// Slot i is level i % 2 of spare keycode i / 2; NoSymbol slots empty their keycode. One XkbChangeMap: every map
// change makes every X client reload its keymap, and the core call over a span rewrote unrelated keys.
void X11Keyboard::_set_slots(const std::vector<KeySym> &slots)
{
    XkbDescPtr xkb = XkbGetMap(_display, XkbKeySymsMask, XkbUseCoreKbd);
    if (!xkb)
        return;
    // Five slots need (5 + 1) / 2 = 3 keycodes: two with both levels filled and a third with one.
    // The list must not be empty and must fit the spare keycodes at two each.
    const int keys = static_cast<int>((slots.size() + 1) / 2);
    for (int i = 0; i < keys; ++i) {
        const size_t first = 2 * i;
        const int width = slots[first] == NoSymbol ? 0 : (first + 1 < slots.size() ? 2 : 1);
        // This changes the local copy of the map; the server learns of it from XkbChangeMap below.
        // A width of 0 strips the key of its symbols.
        KeySym *syms = XkbResizeKeySyms(xkb, _spare[i], width);
        if (!syms && width > 0)
            continue;
        for (int level = 0; level < width; ++level)
            syms[level] = slots[first + level];
        XkbSymMapPtr sym_map = &xkb->map->key_sym_map[_spare[i]];
        // The key type decides whether Shift selects a second symbol, so it has to match the
        // width.
        sym_map->kt_index[0] = width == 2 ? XkbTwoLevelIndex : XkbOneLevelIndex;
        sym_map->group_info = XkbSetNumGroups(0, width ? 1 : 0);
        sym_map->width = width;
    }
    XkbMapChangesRec changes = {};
    changes.changed = XkbKeySymsMask;
    changes.first_key_sym = _spare[0];
    // The changes are given as one range of keycodes. The spare ones were collected in ascending
    // order, so first and last bound it; keys in between are sent back as they were read.
    changes.num_key_syms = _spare[keys - 1] - _spare[0] + 1;
    XkbChangeMap(_display, xkb, &changes);
    XkbFreeKeyboard(xkb, 0, True);
    XSync(_display, False);
}

void X11Keyboard::_wait_for_target()
{
    // A target that takes no pings fails at once and costs just the fixed pause, while one that
    // takes them but is busy can use the whole timeout first.
    if (!ping_focused_client(_display, PING_TIMEOUT_MS))
        std::this_thread::sleep_for(CATCH_UP_GUARD);
}

void X11Keyboard::_tap(KeyLevel key, double interval)
{
    // Shift goes down before the key and up after it, so the target sees the key at its second
    // level.
    if (key.shift)
        send_key_event(_display, _shift, true);
    send_key_event(_display, key.keycode, true);
    send_key_event(_display, key.keycode, false);
    if (key.shift)
        send_key_event(_display, _shift, false);
    // Without the flush the events could sit in Xlib's buffer through the pause, and keys meant to
    // be spaced out would arrive together.
    XFlush(_display);
    pause_for(interval);
}

bool X11Keyboard::type(const std::u32string &text, double interval, const std::function<bool()> &stop)
{
    if (!_display || !_return || !_tab || !_shift || !focus_reaches_a_client(_display))
        return false;
    _read_keymap();
    if (_groups.empty())
        return false;
    bool ok = true;
    {
        // Objects end in reverse order, so the state guard is gone before the held modifiers are
        // pressed again.
        HeldKeysRelease held(_display);
        KeyboardStateGuard state(_display);
        const int group = _group_for(text, state.active_group());
        const auto &keys = _groups[group];
        state.release_caps_lock();
        state.use_group(group);
        // Picks the characters that need a spare keycode. Line breaks and tabs have keys, and
        // untypeable characters get no slot.
        const auto needs_slot
            = [&](char32_t c) { return c != U'\n' && c != U'\r' && c != U'\t' && is_typeable(c) && !keys.count(c); };
        // The highest number of slots filled so far. If one batch fills 6 and the next 2, the
        // later change touches just the first keycode, so all 6 are still to be emptied at the
        // end.
        size_t used = 0;
        size_t pieces_end = TYPING_PIECE_CHARS;
        bool stopped = false;
        for (size_t i = 0; i < text.size() && ok && !stopped;) {
            // A batch is as much text as the spare keycodes can carry at two levels each.
            std::map<char32_t, size_t> slot;
            size_t end = i;
            // Looks ahead without sending anything. Ten spare keycodes carry 20 different
            // characters, and the batch ends before the 21st; repeats and characters of the layout
            // take no room.
            for (; end < text.size(); ++end) {
                const char32_t c = text[end];
                if (!needs_slot(c) || slot.count(c))
                    continue;
                if (slot.size() == 2 * _spare.size())
                    break;
                // Slots are numbered in order of first appearance. Index 5 lands on spare keycode
                // 5 / 2 = 2 at level 5 % 2 = 1, so it is typed with Shift.
                slot.emplace(c, slot.size());
            }
            if (!slot.empty()) {
                if (_spare.empty()) {
                    ok = false;
                    break;
                }
                // Before the first batch no key has been sent on a spare keycode, so there is
                // nothing to wait for. Later ones redefine keycodes whose keys the target may
                // still have to translate.
                if (used)
                    _wait_for_target();
                std::vector<KeySym> slots(slot.size());
                for (const auto &[c, index] : slot)
                    slots[index] = keysym_of(c);
                _set_slots(slots);
                used = std::max(used, slots.size());
            }
            for (; i < end; ++i) {
                // The caller is asked whether to stop between pieces and not before the first one.
                if (i >= pieces_end) {
                    pieces_end = i + TYPING_PIECE_CHARS;
                    if (stop && stop()) {
                        // Stopping is not a failure: ok stays true, the flag ends the outer loop,
                        // and the slots are still emptied below.
                        stopped = true;
                        break;
                    }
                }
                const char32_t c = text[i];
                // A carriage return followed by a newline is one Return. A batch cannot split the
                // pair, because it ends just before a character that needs a slot and a newline
                // needs none.
                if (c == U'\r' && i + 1 < end && text[i + 1] == U'\n')
                    ++i;
                // A character found neither in the layout nor in a slot sends nothing, but its
                // interval still passes.
                if (c == U'\n' || c == U'\r')
                    _tap({ _return, false }, interval);
                else if (c == U'\t')
                    _tap({ _tab, false }, interval);
                else if (const auto it = keys.find(c); it != keys.end())
                    _tap(it->second, interval);
                else if (const auto found = slot.find(c); found != slot.end())
                    _tap({ static_cast<KeyCode>(_spare[found->second / 2]), found->second % 2 == 1 }, interval);
                else
                    pause_for(interval);
            }
            ok = !_failed();
        }
        if (used) {
            // Emptied too early, the keycodes would mean nothing to a target that has not yet
            // processed the last keys.
            _wait_for_target();
            _set_slots(std::vector<KeySym>(used, NoSymbol));
        }
    }
    // The error count is read again because the guards may have sent requests of their own when
    // the block ended.
    return ok && !_failed();
}

bool X11Keyboard::chord(const std::vector<std::string> &keys)
{
    // Like typed text, a chord with no application to receive it is a failure, not keys lost on the desktop.
    if (!_display || keys.empty() || !focus_reaches_a_client(_display))
        return false;
    _read_keymap();
    std::vector<KeySym> keysyms;
    std::u32string characters;
    for (const std::string &name : keys) {
        const KeySym keysym = keysym_for_name(name);
        // Unknown names fail here, before any key has been sent.
        if (keysym == NoSymbol)
            return false;
        keysyms.push_back(keysym);
        // Keys that stand for no character, such as Ctrl, have no say in the choice of layout.
        if (const char32_t c = code_point_of(keysym))
            characters += c;
    }
    KeyboardStateGuard state(_display);
    // "ctrl+z" must reach the target as Z in a layout that has it, not as the letter that shares Z's key.
    const int group = _groups.empty() ? 0 : _group_for(characters, state.active_group());
    std::vector<KeyCode> codes;
    for (const KeySym keysym : keysyms) {
        // This first answer covers keys without a character and characters the chosen group lacks;
        // where the group has the character, its own key replaces it.
        KeyCode code = XKeysymToKeycode(_display, keysym);
        if (const char32_t c = code_point_of(keysym); c && !_groups.empty()) {
            if (const auto it = _groups[group].find(c); it != _groups[group].end())
                code = it->second.keycode;
        }
        // The keycodes are complete before the first press, so a missing one cannot leave half a
        // chord held down.
        if (!code)
            return false;
        codes.push_back(code);
    }
    {
        HeldKeysRelease held(_display);
        state.use_group(group);
        // Pressed in the order given and released in reverse: Ctrl, Z down, then Z, Ctrl up, so
        // the modifier covers the whole press of the other key.
        for (const KeyCode code : codes)
            send_key_event(_display, code, true);
        for (auto it = codes.rbegin(); it != codes.rend(); ++it)
            send_key_event(_display, *it, false);
        // The round trip brings in errors from the keys before they are counted below.
        XSync(_display, False);
    }
    return !_failed();
}

} // namespace murmex::platform
