// The low-level mouse hook under real clicks (made on the X side by the driver): the position and button it
// reports, and that the click still reaches the window under the pointer.
#include "check.h"
#include "platform/pointer_listener.h"

#include <mutex>
#include <thread>
#include <vector>

using namespace murmex;
using wine_test::check;

namespace
{

struct Event {
    int x, y, button;
    bool pressed;
    bool operator==(const Event &) const = default;
};

std::mutex events_mutex;
std::vector<Event> events;
int target_left_presses = 0;

LRESULT CALLBACK target_procedure(HWND window, UINT message, WPARAM w, LPARAM l)
{
    if (message == WM_LBUTTONDOWN)
        ++target_left_presses;
    return DefWindowProcW(window, message, w, l);
}

std::string describe(const std::vector<Event> &list)
{
    std::string text;
    for (const Event &e : list)
        text += " (" + std::to_string(e.x) + "," + std::to_string(e.y) + " button " + std::to_string(e.button)
            + (e.pressed ? " down)" : " up)");
    return text.empty() ? " none" : text;
}

} // namespace

int wmain()
{
    // Aware of each screen's scale, as the widget's toolkit makes it: the hook then sees device pixels. The driver
    // runs this a second time with the desktop scaled to MURMEX_TEST_DPI (144: 150 %); clicks are made in device
    // pixels and must come back in the widget's scaled coordinates.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    wchar_t dpi_text[8] {};
    const int dpi = GetEnvironmentVariableW(L"MURMEX_TEST_DPI", dpi_text, 8) ? _wtoi(dpi_text) : 96;
    check(int(GetDpiForSystem()) == dpi, "the desktop is at " + std::to_string(dpi) + " dpi");
    const auto scaled = [dpi](int pixels) { return pixels * 96 / dpi; };
    WNDCLASSW target_class {};
    target_class.lpfnWndProc = target_procedure;
    target_class.hInstance = GetModuleHandleW(nullptr);
    target_class.lpszClassName = L"MurmexClickTarget";
    target_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    target_class.hbrBackground = HBRUSH(COLOR_WINDOW + 1);
    RegisterClassW(&target_class);
    const HWND target = CreateWindowExW(0, target_class.lpszClassName, L"Click target", WS_POPUP | WS_VISIBLE, 100, 100,
                                        400, 300, nullptr, nullptr, target_class.hInstance, nullptr);
    check(target != nullptr, "a target window at 100,100");

    std::unique_ptr<platform::PointerListener> listener
        = platform::create_pointer_listener([](int x, int y, int button, bool pressed) {
              std::lock_guard lock(events_mutex);
              events.push_back({ x, y, button, pressed });
          });
    check(listener != nullptr, "a pointer listener");
    if (!listener)
        return wine_test::finish();
    std::atomic<bool> returned = false;
    std::thread runner([&] {
        listener->run();
        returned = true;
    });
    wine_test::pump_for(0.5);

    struct Click {
        const char *name;
        int button, x, y;
        bool on_target;
    };
    const Click clicks[] = {
        { "right click on the bare desktop", 3, 702, 501, false },
        { "left click on the bare desktop", 1, 900, 150, false },
        { "left click on another program's window", 1, 252, 201, true },
        { "middle click", 2, 600, 603, false },
    };
    for (const Click &click : clicks) {
        {
            std::lock_guard lock(events_mutex);
            events.clear();
        }
        const int presses_before = target_left_presses;
        wine_test::request("click " + std::to_string(click.button) + " " + std::to_string(click.x) + " "
                           + std::to_string(click.y));
        const int x = scaled(click.x), y = scaled(click.y);
        const std::vector<Event> expected = { { x, y, click.button, true }, { x, y, click.button, false } };
        std::vector<Event> seen;
        wine_test::pump_until(
            [&] {
                std::lock_guard lock(events_mutex);
                seen = events;
                return seen.size() >= 2 && (!click.on_target || target_left_presses > presses_before);
            },
            10);
        wine_test::pump_for(0.2); // nothing more may come
        {
            std::lock_guard lock(events_mutex);
            seen = events;
        }
        check(seen == expected, std::string(click.name) + ": reported" + describe(seen));
        if (click.on_target)
            check(target_left_presses == presses_before + 1, std::string(click.name) + ": the window still gets it");
    }

    listener->stop();
    wine_test::pump_until([&] { return returned.load(); }, 5);
    check(returned, "run() returns after stop()");
    if (returned)
        runner.join();
    else
        runner.detach();

    // A listener stopped before it runs never installs its hook.
    std::unique_ptr<platform::PointerListener> stopped = platform::create_pointer_listener([](int, int, int, bool) {});
    stopped->stop();
    stopped->run();
    check(true, "run() after stop() returns at once");

    DestroyWindow(target);
    return wine_test::finish();
}
