#pragma once

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

// What every Windows test program shares: checks that count failures, readable text for wide strings, and the
// requests the driver script carries out on the X side (a line starting with '@': a click, a key, a sound).
namespace murmex::wine_test
{

inline int failures = 0;

inline void check(bool passed, const std::string &what)
{
    std::printf("%s: %s\n", passed ? "ok" : "FAILED", what.c_str());
    std::fflush(stdout);
    if (!passed)
        ++failures;
}

// ASCII as is; every other UTF-16 unit and control character as \uXXXX, so a wrong line break or half a
// surrogate pair shows in the log.
inline std::string shown(std::wstring_view text)
{
    std::string out;
    for (const wchar_t unit : text) {
        if (unit >= 0x20 && unit < 0x7F) {
            out += char(unit);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", unsigned(unit));
            out += escaped;
        }
    }
    return out;
}

inline void check_equal(std::wstring_view actual, std::wstring_view expected, const std::string &what)
{
    check(actual == expected,
          what
              + (actual == expected
                     ? ""
                     : "\n  expected \"" + shown(expected) + "\"\n  actual   \"" + shown(actual) + "\""));
}

inline void request(const std::string &line)
{
    std::printf("@%s\n", line.c_str());
    std::fflush(stdout);
}

// Handles this thread's window messages until the condition holds or the time is up.
inline bool pump_until(const std::function<bool()> &condition, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

inline void pump_for(double seconds)
{
    pump_until([] { return false; }, seconds);
}

inline int finish()
{
    std::printf(failures ? "%d check(s) FAILED\n" : "all checks passed\n", failures);
    std::fflush(stdout);
    return failures ? 1 : 0;
}

} // namespace murmex::wine_test
