/*
 * Keeps typed texts and chords in one list, in order of arrival, and lets a callback react to each
 * recorded chord. One mutex guards the list, the callback and both flags, so calls may come from
 * different threads. A refused call leaves no entry.
 */
#include "platform/recording_typing_backend.h"

namespace murmex::platform
{

bool RecordingTypingBackend::available()
{
    std::lock_guard lock(_mutex);
    return _available;
}

bool RecordingTypingBackend::type(const std::u32string &text, double)
{
    std::lock_guard lock(_mutex);
    if (!_available)
        return false;
    // One entry per call, so a 40-character text sent through the inherited type_until gives two,
    // of 32 and 8 characters when no "\r\n" straddles the cut.
    _entries.push_back({ text, {} });
    return true;
}

bool RecordingTypingBackend::chord(const std::vector<std::string> &keys)
{
    std::function<void(const std::vector<std::string> &)> reaction;
    {
        std::lock_guard lock(_mutex);
        if (!_available || keys.empty())
            return false;
        _entries.push_back({ {}, keys });
        // Copied here and run after the lock is released, so a reaction may call back into this
        // object without deadlocking.
        reaction = _on_chord;
    }
    if (reaction)
        reaction(keys);
    return true;
}

bool RecordingTypingBackend::user_holds_modifiers()
{
    std::lock_guard lock(_mutex);
    return _modifiers_held;
}

void RecordingTypingBackend::set_available(bool available)
{
    std::lock_guard lock(_mutex);
    _available = available;
}

void RecordingTypingBackend::set_modifiers_held(bool held)
{
    std::lock_guard lock(_mutex);
    _modifiers_held = held;
}

void RecordingTypingBackend::on_chord(std::function<void(const std::vector<std::string> &)> reaction)
{
    std::lock_guard lock(_mutex);
    _on_chord = std::move(reaction);
}

std::vector<RecordingTypingBackend::Entry> RecordingTypingBackend::entries() const
{
    // Returns a snapshot; later calls do not change it.
    std::lock_guard lock(_mutex);
    return _entries;
}

} // namespace murmex::platform
