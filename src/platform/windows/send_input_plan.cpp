/*
 * Turns UTF-8 text into key records without sending any of them. The plan folds line ends,
 * converts to UTF-16 and makes one entry per character, so the key pairs that belong together stay
 * together.
 */
#include "platform/windows/send_input_plan.h"

#include "platform/windows/utf16.h"

namespace murmex::platform
{

std::vector<std::uint16_t> _iter_utf16_units(std::string_view text)
{
    const std::u16string wide = utf8_to_utf16(text);
    return std::vector<std::uint16_t>(wide.begin(), wide.end());
}

std::string fold_crlf(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only the first half of a CR LF pair is dropped: "a\r\nb" becomes "a\nb" and gives one
        // Enter, not two. A lone CR stays and is planned as Enter.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out += text[i];
    }
    return out;
}

KeyPair key_pair(std::uint16_t vk_code)
{
    // Press comes before release; both records name the same key.
    return { KeyRecord { vk_code, 0, 0 }, KeyRecord { vk_code, 0, KEY_UP_FLAG } };
}

KeyPair unicode_unit_pair(std::uint16_t unit)
{
    // For a Unicode packet the virtual key must be 0, and the unit travels in the scan field.
    return { KeyRecord { 0, unit, UNICODE_FLAG }, KeyRecord { 0, unit, UNICODE_FLAG | KEY_UP_FLAG } };
}

std::vector<PlannedCharacter> plan_native_typing(std::string_view text)
{
    const std::u16string units = utf8_to_utf16(fold_crlf(text));
    std::vector<PlannedCharacter> plan;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        PlannedCharacter character;
        if (unit == u'\n' || unit == u'\r') {
            character.pairs.push_back(key_pair(ENTER_VK));
        } else if (unit == u'\t') {
            character.pairs.push_back(key_pair(TAB_VK));
        } else {
            // A character above U+FFFF takes two units: U+1F600 arrives as D83D DE00 and becomes
            // one entry with two pairs, the index stepping over the second unit.
            character.pairs.push_back(unicode_unit_pair(unit));
            // Well-formed input only yields whole pairs: the decoder replaces lone surrogates.
            if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size())
                character.pairs.push_back(unicode_unit_pair(units[++i]));
        }
        plan.push_back(std::move(character));
    }
    return plan;
}

} // namespace murmex::platform
