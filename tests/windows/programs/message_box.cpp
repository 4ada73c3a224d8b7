// The start-up message box: it shows the exact title and text with the style's icon and one OK button, blocks
// until the user answers, and closes with Return (pressed on the X side by the driver).
#include "platform/message_box.h"
#include "check.h"
#include "platform/windows/utf16.h"

#include <atomic>
#include <thread>
#include <vector>

using namespace murmex;
using wine_test::check;
using wine_test::check_equal;

namespace
{

std::wstring wide(const std::string &text)
{
    // On Windows wchar_t is 16 bits wide, so copying unit by unit keeps surrogate pairs, such as
    // the emoji in the error text, intact.
    const std::u16string units = platform::utf8_to_utf16(text);
    return std::wstring(units.begin(), units.end());
}

std::wstring window_text(HWND window)
{
    // GetWindowTextW needs room for a terminating null, hence the extra element; the count it
    // returns leaves the null out, so the resize drops it. A window without text gives a buffer of
    // one and then an empty string.
    std::wstring text(size_t(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(size_t(GetWindowTextW(window, text.data(), int(text.size()))));
    return text;
}

std::wstring class_of(HWND window)
{
    wchar_t name[64] {};
    GetClassNameW(window, name, 64);
    return name;
}

// What contents_of finds among the box's child windows, sorted by control class; the icon stays
// null if no icon control turns up.
struct Contents {
    std::vector<std::wstring> texts;
    std::vector<std::wstring> buttons;
    HICON icon = nullptr;
};

Contents contents_of(HWND box)
{
    Contents contents;
    // The enumeration finishes before the call returns, so handing the callback a pointer to the
    // local result is sound.
    EnumChildWindows(
        box,
        [](HWND child, LPARAM data) -> BOOL {
            auto &found = *reinterpret_cast<Contents *>(data);
            // Window class names ignore case, so the comparisons do too. The icon sits in a Static
            // control as well and must be tested first, or it would be counted as a second text.
            const std::wstring kind = class_of(child);
            if (lstrcmpiW(kind.c_str(), L"Button") == 0)
                found.buttons.push_back(window_text(child));
            else if (lstrcmpiW(kind.c_str(), L"Static") == 0
                     && (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
                found.icon = HICON(SendMessageW(child, STM_GETICON, 0, 0));
            else if (lstrcmpiW(kind.c_str(), L"Static") == 0)
                found.texts.push_back(window_text(child));
            // FALSE would end the enumeration at this child.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&contents));
    return contents;
}

} // namespace

int wmain()
{
    struct Case {
        const char *name;
        std::string title, text;
        platform::MessageStyle style;
        const wchar_t *icon;
    };
    // The second case carries an en dash, quotes, backslashes, an ampersand, CJK and an emoji, so
    // a loss in the UTF-8 conversion shows in the title search or the text comparison.
    const Case cases[] = {
        { "information", "Murmex", "Murmex is already running.\nLook for its window on this desktop.",
          platform::MessageStyle::Information, IDI_INFORMATION },
        { "error", "Murmex – Fehler", "Could not start: \"C:\\Users\\Jürgen\\AppData\" & 漢字 🙂",
          platform::MessageStyle::Error, IDI_ERROR },
    };
    for (const Case &c : cases) {
        std::atomic<bool> returned = false;
        bool answer = false;
        // The call blocks until the box is answered, so it gets a thread of its own while this one
        // inspects the box. The flag is set last: once it reads true, the answer is already
        // written.
        std::thread shower([&] {
            answer = platform::show_message_box(c.title, c.text, c.style);
            returned = true;
        });
        HWND box = nullptr;
        wine_test::pump_until(
            [&] {
                // #32770 is the window class of system dialogs, message boxes among them.
                box = FindWindowW(L"#32770", wide(c.title).c_str());
                return box && IsWindowVisible(box);
            },
            10);
        check(box != nullptr, std::string(c.name) + ": a box titled \"" + c.title + "\" is shown");
        if (!box) {
            shower.detach();
            return wine_test::finish();
        }
        // Gives a call that wrongly returns early the time to do so before the flag is read.
        wine_test::pump_for(0.3);
        check(!returned, std::string(c.name) + ": the call blocks while the box is open");
        const Contents contents = contents_of(box);
        check(contents.texts.size() == 1, std::string(c.name) + ": one text");
        if (!contents.texts.empty())
            check_equal(contents.texts.front(), wide(c.text), std::string(c.name) + ": the exact text");
        check(contents.buttons == std::vector<std::wstring> { L"OK" }, std::string(c.name) + ": one OK button");
        // Loading a system icon with a null instance yields a shared handle, so equal handles mean
        // the same icon, and nothing has to be destroyed.
        check(contents.icon && contents.icon == LoadIconW(nullptr, c.icon), std::string(c.name) + ": the style's icon");
        check(!(GetWindowLongW(box, GWL_EXSTYLE) & WS_EX_TOOLWINDOW), std::string(c.name) + ": listed in the taskbar");

        // The box is ready for the key once its thread has it active with the focus on its button.
        const DWORD box_thread = GetWindowThreadProcessId(box, nullptr);
        const bool ready = wine_test::pump_until(
            [&] {
                // GetFocus only knows the calling thread's windows, so the box's thread is asked
                // through GetGUIThreadInfo, which fails unless cbSize is set.
                GUITHREADINFO info {};
                info.cbSize = sizeof(info);
                return GetGUIThreadInfo(box_thread, &info) && info.hwndActive == box && info.hwndFocus
                    && GetParent(info.hwndFocus) == box;
            },
            5);
        check(ready && GetForegroundWindow() == box, std::string(c.name) + ": the box is in front, with the keyboard");
        // The X server may still be handing the focus to the Wine desktop: a second press is what a user would do.
        int presses = 0;
        while (!returned && presses < 3) {
            wine_test::request("key Return");
            ++presses;
            wine_test::pump_until([&] { return returned.load(); }, 3);
        }
        check(returned, std::string(c.name) + ": Return closes the box (pressed " + std::to_string(presses) + "x)");
        if (!returned) {
            // The same command a click on OK sends: it ends a box that ignored the keys, after the
            // failure has been recorded.
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            wine_test::pump_until([&] { return returned.load(); }, 5);
        }
        if (returned)
            shower.join();
        else
            shower.detach();
        check(answer, std::string(c.name) + ": the call reports the box was shown");
    }
    return wine_test::finish();
}
