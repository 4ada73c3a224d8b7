/*
 * Converts key combinations between the settings' text, a struct of modifier flags plus one key,
 * and the label for the user. Parsing accepts several spellings of a modifier and any order, while
 * both writers use one fixed order, so equal combinations give equal text. Whether the key exists
 * is not checked here.
 */
#include "platform/global_shortcut.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace murmex::platform
{

namespace
{

std::string trimmed_lower(std::string_view text)
{
    // Text of blanks alone gives an empty part, which the parser refuses.
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t");
    std::string part
        = first == std::string_view::npos ? std::string() : std::string(text.substr(first, last - first + 1));
    std::transform(part.begin(), part.end(), part.begin(), [](unsigned char c) { return std::tolower(c); });
    return part;
}

} // namespace

std::optional<KeyCombination> parse_key_combination(std::string_view text)
{
    KeyCombination combination;
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        // Without a further "+", find gives npos and min turns it into the text's end, which marks
        // the last part. "ctrl+" therefore yields "ctrl" and an empty part, and is refused.
        const std::size_t end = std::min(text.find('+', start), text.size());
        parts.push_back(trimmed_lower(text.substr(start, end - start)));
        if (end == text.size())
            break;
        start = end + 1;
    }
    // A word that is no modifier is taken as the key, so "hyper+d" fails at "d", the second key,
    // while "hyper" alone passes as a key name.
    for (const std::string &part : parts) {
        if (part == "ctrl" || part == "control")
            combination.ctrl = true;
        else if (part == "alt" || part == "option")
            combination.alt = true;
        else if (part == "shift")
            combination.shift = true;
        else if (part == "super" || part == "win" || part == "cmd" || part == "command" || part == "meta")
            combination.super = true;
        else if (part.empty() || !combination.key.empty())
            return std::nullopt;
        else
            combination.key = part;
    }
    if (combination.key.empty())
        return std::nullopt;
    return combination;
}

std::string key_combination_text(const KeyCombination &combination)
{
    std::string text;
    for (const auto &[on, name] :
         { std::pair { combination.ctrl, "ctrl+" }, std::pair { combination.alt, "alt+" },
           std::pair { combination.shift, "shift+" }, std::pair { combination.super, "super+" } })
        if (on)
            text += name;
    return text + combination.key;
}

std::string key_combination_label(const KeyCombination &combination)
{
    std::string label;
    for (const auto &[on, name] :
         { std::pair { combination.ctrl, "Ctrl+" }, std::pair { combination.alt, "Alt+" },
           std::pair { combination.shift, "Shift+" }, std::pair { combination.super, "Super+" } })
        if (on)
            label += name;
    // Only the first letter is raised, as in "f9" to "F9"; the two page keys need a second capital
    // and are spelled out.
    std::string key = combination.key;
    if (key == "pageup")
        key = "PageUp";
    else if (key == "pagedown")
        key = "PageDown";
    else if (!key.empty())
        key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    return label + key;
}

} // namespace murmex::platform
