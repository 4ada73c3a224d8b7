#include "platform/windows/send_input_records.h"

#include <algorithm>
#include <map>

namespace murmex::platform
{

KeyPair key_pair(std::uint16_t vk_code)
{
    return { KeyRecord { vk_code, 0, 0 }, KeyRecord { vk_code, 0, KEY_UP_FLAG } };
}

KeyPair unicode_unit_pair(std::uint16_t unit)
{
    // The virtual key stays 0 because with the Unicode flag the character travels in the scan
    // field; both records carry the same unit.
    return { KeyRecord { 0, unit, UNICODE_FLAG }, KeyRecord { 0, unit, UNICODE_FLAG | KEY_UP_FLAG } };
}

std::vector<std::vector<NativeKeystroke>> native_keystrokes(const std::u32string &text)
{
    std::vector<std::vector<NativeKeystroke>> characters;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n')
            ++i;
        if (c == U'\n' || c == U'\r') {
            characters.push_back({ { false, RETURN_KEY } });
        } else if (c == U'\t') {
            characters.push_back({ { false, TAB_KEY } });
        } else if (c >= 0x10000) {
            const char32_t offset = c - 0x10000;
            characters.push_back({ { true, std::uint16_t(0xD800 + (offset >> 10)) },
                                   { true, std::uint16_t(0xDC00 + (offset & 0x3FF)) } });
        } else {
            characters.push_back({ { true, std::uint16_t(c) } });
        }
    }
    return characters;
}

std::optional<ChordKey> chord_virtual_key(const std::string &name)
{
    static const std::map<std::string, ChordKey> NAMED = {
        { "ctrl", { 0x11, false } },    { "control", { 0x11, false } },   { "shift", { 0x10, false } },
        { "alt", { 0x12, false } },     { "command", { 0x5B, true } },    { "cmd", { 0x5B, true } },
        { "super", { 0x5B, true } },    { "win", { 0x5B, true } },        { "enter", { 0x0D, false } },
        { "return", { 0x0D, false } },  { "tab", { 0x09, false } },       { "esc", { 0x1B, false } },
        { "escape", { 0x1B, false } },  { "backspace", { 0x08, false } }, { "delete", { 0x2E, true } },
        { "del", { 0x2E, true } },      { "space", { 0x20, false } },     { "up", { 0x26, true } },
        { "down", { 0x28, true } },     { "left", { 0x25, true } },       { "right", { 0x27, true } },
        { "home", { 0x24, true } },     { "end", { 0x23, true } },        { "pageup", { 0x21, true } },
        { "pagedown", { 0x22, true } },
    };
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    if (const auto found = NAMED.find(lower); found != NAMED.end())
        return found->second;
    // The length limit leaves one or two digits, so stoi can neither throw nor overflow: "f5"
    // gives 0x70 + 5 - 1 = 0x74, while "f13" fails the range test and ends as empty.
    if (lower.size() >= 2 && lower.size() <= 3 && lower[0] == 'f'
        && std::all_of(lower.begin() + 1, lower.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const int number = std::stoi(lower.substr(1));
        if (number >= 1 && number <= 12)
            return ChordKey { std::uint16_t(0x70 + number - 1), false };
    }
    if (lower.size() == 1 && lower[0] >= 'a' && lower[0] <= 'z')
        return ChordKey { std::uint16_t(lower[0] - 'a' + 'A'), false };
    if (lower.size() == 1 && lower[0] >= '0' && lower[0] <= '9')
        return ChordKey { std::uint16_t(lower[0]), false };
    return std::nullopt;
}

} // namespace murmex::platform
