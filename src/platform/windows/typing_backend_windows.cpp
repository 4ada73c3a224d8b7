#include "platform/typing_backend.h"
#include "platform/windows/send_input_records.h"
#include "platform/windows/windows_keyboard.h"

#include <chrono>
#include <thread>

namespace murmex::platform
{

namespace
{

// Text goes through the native queue, one UTF-16 unit per keystroke; where that is refused, the layout's own keys
// type it. Chords always press the layout's keys.
class WindowsTypingBackend : public TypingBackend
{
public:
    bool available() override { return true; }

    bool type(const std::u32string &text, double interval) override
    {
        return type_natively(text, interval) || layout_type(text, interval);
    }

    bool chord(const std::vector<std::string> &keys) override { return layout_chord(keys); }

    bool user_holds_modifiers() override { return user_holds_modifier_keys(); }

private:
    static bool type_natively(const std::u32string &text, double interval)
    {
        if (!native_typing_available())
            return false;
        for (const auto &character : native_keystrokes(text)) {
            for (const NativeKeystroke &key : character) {
                if (!(key.unicode ? send_native_unicode_unit(key.code) : send_native_key(key.code)))
                    return false;
            }
            if (interval > 0)
                std::this_thread::sleep_for(std::chrono::duration<double>(interval));
        }
        return true;
    }
};

} // namespace

TypingBackend &session_typing_backend()
{
    static WindowsTypingBackend backend;
    return backend;
}

} // namespace murmex::platform
