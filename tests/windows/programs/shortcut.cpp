// The global shortcut under real key presses (made on the X side by the driver) while another window has the
// focus: one press however long the key is held, then the release; a combination already taken is refused.
#include "check.h"
#include "platform/global_shortcut.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace murmex;
using wine_test::check;

int wmain()
{
    // Another program's window has the keyboard focus, as when the user dictates into an editor.
    const HWND other = CreateWindowExW(0, L"EDIT", L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 200, 400, 200, nullptr,
                                       nullptr, GetModuleHandleW(nullptr), nullptr);
    SetForegroundWindow(other);
    SetFocus(other);

    std::mutex mutex;
    std::vector<bool> reports;
    std::unique_ptr<platform::GlobalShortcut> shortcut;
    try {
        shortcut = platform::register_global_shortcut({ true, false, true, false, "f9" }, [&](bool pressed) {
            std::lock_guard lock(mutex);
            reports.push_back(pressed);
        });
    } catch (const platform::ShortcutError &error) {
        check(false, std::string("Ctrl+Shift+F9 registers: ") + error.what());
        return wine_test::finish();
    }
    std::atomic<bool> returned = false;
    std::thread runner([&] {
        shortcut->run();
        returned = true;
    });
    wine_test::pump_for(0.5);

    const auto seen = [&] {
        std::lock_guard lock(mutex);
        return reports;
    };
    const auto listed = [&] {
        std::string text;
        for (const bool pressed : seen())
            text += pressed ? " press" : " release";
        return text.empty() ? std::string(" nothing") : text;
    };
    wine_test::request("keydown ctrl+shift+F9");
    wine_test::pump_until([&] { return !seen().empty(); }, 10);
    wine_test::pump_for(1.0); // held: the key repeats
    check(seen() == std::vector<bool> { true }, "held Ctrl+Shift+F9 reports one press:" + listed());
    wine_test::request("keyup ctrl+shift+F9");
    wine_test::pump_until([&] { return seen().size() >= 2; }, 10);
    check(seen() == std::vector<bool> { true, false }, "letting go reports the release:" + listed());

    wine_test::request("key shift+F9");
    wine_test::pump_for(0.5);
    check(seen().size() == 2, "Shift+F9 alone does not count:" + listed());

    wine_test::request("key ctrl+shift+F9");
    wine_test::pump_until([&] { return seen().size() >= 4; }, 10);
    wine_test::pump_for(0.3);
    check(seen() == std::vector<bool> { true, false, true, false }, "a second tap is reported again:" + listed());

    // Another program (here another thread) asking for the same combination hears that it is taken.
    std::string refusal;
    std::thread second([&] {
        try {
            platform::register_global_shortcut({ true, false, true, false, "f9" }, [](bool) {});
        } catch (const platform::ShortcutError &error) {
            refusal = error.what();
        }
    });
    // The first registration only holds the combination while run() is waiting for it.
    second.join();
    check(refusal == "Shortcut Ctrl+Shift+F9 is in use by another program.", "a taken combination: " + refusal);

    shortcut->stop();
    wine_test::pump_until([&] { return returned.load(); }, 5);
    check(returned, "run() returns after stop()");
    if (returned)
        runner.join();
    else
        runner.detach();
    DestroyWindow(other);
    return wine_test::finish();
}
