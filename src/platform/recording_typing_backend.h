#pragma once

#include "platform/typing_backend.h"

#include <functional>
#include <mutex>

// A typing backend that types nowhere: it records what would have been typed, for tests of the layers above.
namespace murmex::platform
{

class RecordingTypingBackend : public TypingBackend
{
public:
    // One call as it arrived: typed text, or the key names of a chord.
    struct Entry {
        std::u32string text;
        std::vector<std::string> chord;
        bool operator==(const Entry &) const = default;
    };

    bool available() override;
    bool type(const std::u32string &text, double interval) override;
    bool chord(const std::vector<std::string> &keys) override;
    bool user_holds_modifiers() override;

    // Unavailable, it refuses every call as a session without a way to type does.
    void set_available(bool available);
    void set_modifiers_held(bool held);
    // Runs after each chord is recorded, as a target that acts on the keys would (a paste reads the clipboard).
    void on_chord(std::function<void(const std::vector<std::string> &keys)> reaction);

    std::vector<Entry> entries() const;

private:
    mutable std::mutex _mutex;
    std::vector<Entry> _entries;
    std::function<void(const std::vector<std::string> &)> _on_chord;
    bool _available = true;
    bool _modifiers_held = false;
};

} // namespace murmex::platform
