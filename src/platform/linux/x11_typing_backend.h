#pragma once

#include "platform/typing_backend.h"

// XTest keys on the X display: X11 sessions, and X11 windows under XWayland. Each text or chord opens its own
// connection, so a display that went away and came back is found again.
namespace murmex::platform
{

class X11TypingBackend : public TypingBackend
{
public:
    bool available() override;
    bool type(const std::u32string &text, double interval) override;
    bool type_until(const std::u32string &text, double interval, const std::function<bool()> &stop) override;
    bool chord(const std::vector<std::string> &keys) override;
    bool user_holds_modifiers() override;
};

} // namespace murmex::platform
