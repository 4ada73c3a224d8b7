// Types into a real multi-line EDIT control through both typing layers and reads the control's text back.
#include "check.h"
#include "platform/typing_backend.h"
#include "platform/windows/windows_keyboard.h"

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace murmex;
using wine_test::check;
using wine_test::check_equal;

namespace
{

// Set once by wmain and read by the helpers below. It is still null while the frame window is
// being created, so code that can run that early has to test it first.
HWND edit = nullptr;

LRESULT CALLBACK frame_procedure(HWND window, UINT message, WPARAM w, LPARAM l)
{
    // Activating a top-level window gives the focus to the frame itself, and DefWindowProcW does
    // not hand it on to a child. Without this step the injected keys would end in the frame and
    // the control would stay empty. The null test covers focus messages that arrive before the
    // control exists.
    if (message == WM_SETFOCUS && edit) {
        SetFocus(edit);
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

std::wstring edit_text()
{
    // GetWindowTextLengthW leaves out the terminating null, which GetWindowTextW does write, hence
    // the extra element. The resize then keeps just the characters copied: for "abc" the buffer
    // holds 4, the call returns 3 and the null is cut off. An empty control gives an empty string.
    std::wstring text(size_t(GetWindowTextLengthW(edit)) + 1, L'\0');
    text.resize(size_t(GetWindowTextW(edit, text.data(), int(text.size()))));
    return text;
}

// Runs the typing on its own thread, as the widget does, while this thread delivers the keys to the control;
// done when the typing returned and the control's text has stopped changing.
bool type_and_settle(const std::function<bool()> &typing)
{
    std::atomic<bool> finished = false;
    // A plain bool is enough: it is read only after join(), which orders the typist's write before
    // the read.
    bool result = false;
    std::thread typist([&] {
        result = typing();
        finished = true;
    });
    wine_test::pump_until([&] { return finished.load(); }, 30);
    typist.join();
    std::wstring last = edit_text();
    // Injected keys can still be waiting in the queue when the typing call returns. Five readings
    // in a row must match the one before; a change starts the count again, so a text that changes
    // at the third reading needs five more equal ones after it.
    for (int quiet = 0; quiet < 5;) {
        wine_test::pump_for(0.05);
        const std::wstring now = edit_text();
        quiet = now == last ? quiet + 1 : 0;
        last = now;
    }
    return result;
}

void reset()
{
    SetWindowTextW(edit, L"");
    // Emptied so that a later undo cannot bring back text from an earlier case.
    SendMessageW(edit, EM_EMPTYUNDOBUFFER, 0, 0);
    // SendInput delivers to whatever has the focus in the foreground window, so both are set again
    // before each typing. SetFocus also covers a frame that was already in front and gets no new
    // focus message.
    SetForegroundWindow(GetParent(edit));
    SetFocus(edit);
    wine_test::pump_for(0.1);
}

bool modifiers_released()
{
    // The high bit means the key is down at this moment; the other bits are masked out. The Shift,
    // Ctrl and Alt codes stand for the left and right key alike, while VK_LWIN is the left Windows
    // key alone.
    for (const int key : { VK_SHIFT, VK_CONTROL, VK_MENU, VK_LWIN })
        if (GetAsyncKeyState(key) & 0x8000)
            return false;
    return true;
}

// Stands in for the user's hand on a modifier.
void hold(WORD vk, bool down)
{
    INPUT input {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof input);
    // SendInput only queues the event; pumping lets the control see the modifier change before the
    // next step.
    wine_test::pump_for(0.1);
}

// The text goes in as UTF-32 and is compared with the UTF-16 the control returns, where a line
// break is \r\n and a character outside the basic plane takes two units: three such characters are
// expected back as six.
struct Case {
    const char *name;
    std::u32string text;
    std::wstring expected;
};

} // namespace

int wmain()
{
    WNDCLASSW frame_class {};
    frame_class.lpfnWndProc = frame_procedure;
    frame_class.hInstance = GetModuleHandleW(nullptr);
    frame_class.lpszClassName = L"MurmexTypingTarget";
    frame_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    RegisterClassW(&frame_class);
    const HWND frame = CreateWindowExW(0, frame_class.lpszClassName, L"Typing target", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                       50, 50, 600, 400, nullptr, nullptr, frame_class.hInstance, nullptr);
    edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL, 0, 0,
                           580, 350, frame, nullptr, frame_class.hInstance, nullptr);
    check(frame && edit, "a window with an EDIT control");
    if (!frame || !edit)
        return wine_test::finish();
    wine_test::pump_for(0.3);
    check(platform::native_typing_available(), "SendInput is found");

    const std::vector<Case> cases = {
        { "letters, accents, symbols, CJK, an emoji", U"Hello, World! héllo ß € 漢字 🙂 (x@y.z) #1",
          L"Hello, World! h\u00E9llo \u00DF \u20AC \u6F22\u5B57 \U0001F642 (x@y.z) #1" },
        { "line breaks: \\n, \\r\\n and \\r each one", U"one\ntwo\r\nthree\rfour", L"one\r\ntwo\r\nthree\r\nfour" },
        { "two line breaks in a row stay two", U"a\r\n\r\nb", L"a\r\n\r\nb" },
        { "tab", U"col\tcol\t", L"col\tcol\t" },
        { "keys that are dead keys on some layouts", U"^a `e ~n 'o \"u ´i", L"^a `e ~n 'o \"u \u00B4i" },
        { "characters behind AltGr on some layouts", U"@ { } [ ] \\ | € µ", L"@ { } [ ] \\ | \u20AC \u00B5" },
        { "emoji outside the basic plane back to back", U"🙂🎉𝄞", L"\U0001F642\U0001F389\U0001D11E" },
    };

    for (const Case &c : cases) {
        reset();
        // The session's typing backend, as the widget types: SendInput's Unicode packets, the layout's keys where
        // refused.
        const bool native_sent = type_and_settle([&] { return platform::session_typing_backend().type(c.text, 0.0); });
        check(native_sent, std::string("session typing reports success: ") + c.name);
        check_equal(edit_text(), c.expected, std::string("session typing: ") + c.name);

        reset();
        const bool automation_sent = type_and_settle([&] { return platform::layout_type(c.text, 0.0); });
        check(automation_sent, std::string("automation typing reports success: ") + c.name);
        check_equal(edit_text(), c.expected, std::string("automation typing: ") + c.name);
        check(modifiers_released(), std::string("no modifier left down after: ") + c.name);
    }

    // Text typed while the user still holds a modifier, such as the hold-to-talk shortcut's Ctrl+Shift: every key
    // would reach the control as a shortcut (Ctrl+A selects all, Alt+letter opens menus).
    const std::pair<WORD, const char *> held_modifiers[]
        = { { VK_CONTROL, "Ctrl" }, { VK_SHIFT, "Shift" }, { VK_MENU, "Alt" } };
    // Mixes small letters, a capital, a digit, a non-ASCII letter, a line break and a tab, so a
    // modifier that leaks through shows in the text: a stuck Shift would turn "abc" into "ABC".
    const std::u32string held_text = U"abc, Xyz: 1 ä\nnext\tend";
    const std::wstring held_expected = L"abc, Xyz: 1 \u00E4\r\nnext\tend";
    for (const auto &[vk, name] : held_modifiers) {
        reset();
        hold(vk, true);
        const bool native_sent
            = type_and_settle([&] { return platform::session_typing_backend().type(held_text, 0.0); });
        // Let go only after the text has settled, so the modifier is down for the whole typing,
        // and before modifiers_released(), which would otherwise report the held key itself.
        hold(vk, false);
        check(native_sent, std::string("session typing with ") + name + " held reports success");
        check_equal(edit_text(), held_expected, std::string("session typing with ") + name + " held");
        check(modifiers_released(), std::string("no modifier left down after session typing with ") + name + " held");

        reset();
        hold(vk, true);
        const bool automation_sent = type_and_settle([&] { return platform::layout_type(held_text, 0.0); });
        hold(vk, false);
        check(automation_sent, std::string("automation typing with ") + name + " held reports success");
        check_equal(edit_text(), held_expected, std::string("automation typing with ") + name + " held");
        check(modifiers_released(),
              std::string("no modifier left down after automation typing with ") + name + " held");
    }

    // The undo shortcut the widget sends after typing: the control takes back what was typed.
    reset();
    SetWindowTextW(edit, L"kept ");
    // Puts the caret behind the five characters of "kept " with nothing selected; setting the text
    // leaves it at the start, and the typed words would land in front.
    SendMessageW(edit, EM_SETSEL, 5, 5);
    SendMessageW(edit, EM_EMPTYUNDOBUFFER, 0, 0);
    // The result is not looked at here, since a failed typing shows as a different text in the
    // next check.
    type_and_settle([] { return platform::layout_type(U"typed words", 0.0); });
    check_equal(edit_text(), L"kept typed words", "text typed after existing text");
    const bool chord_sent = type_and_settle([] { return platform::layout_chord({ "ctrl", "z" }); });
    check(chord_sent, "ctrl+z chord reports success");
    check_equal(edit_text(), L"kept ", "ctrl+z takes back the typed words");
    check(modifiers_released(), "no modifier left down after the chord");

    // With Alt held, Ctrl+Z would arrive as Ctrl+Alt+Z, which undoes nothing.
    reset();
    SetWindowTextW(edit, L"kept ");
    SendMessageW(edit, EM_SETSEL, 5, 5);
    SendMessageW(edit, EM_EMPTYUNDOBUFFER, 0, 0);
    type_and_settle([] { return platform::layout_type(U"typed again", 0.0); });
    check_equal(edit_text(), L"kept typed again", "text typed before the chord with Alt held");
    // Pressed only once the words are in the control, so the chord alone has to cope with Alt.
    hold(VK_MENU, true);
    const bool held_chord_sent = type_and_settle([] { return platform::layout_chord({ "ctrl", "z" }); });
    hold(VK_MENU, false);
    check(held_chord_sent, "ctrl+z chord with Alt held reports success");
    check_equal(edit_text(), L"kept ", "ctrl+z with Alt held takes back the typed words");
    check(modifiers_released(), "no modifier left down after the chord with Alt held");
    check(!platform::layout_chord({ "ctrl", "nosuchkey" }), "a chord with an unknown key is refused");

    // Destroys the child control too, so edit is a dead handle from here on and the helpers must
    // not be called again.
    DestroyWindow(frame);
    return wine_test::finish();
}
