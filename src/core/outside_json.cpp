/*
 * Measures how deep JSON text nests without parsing it, and turns a parse failure into a line and
 * column. The locator runs the depth scan first, then a SAX parse that builds no value and records
 * only where it failed, and finally walks the text again to count lines and characters.
 */
#include "core/outside_json.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace murmex::core
{

bool json_nested_deeper_than(const char *begin, const char *end, int limit)
{
    int depth = 0;
    bool in_string = false;
    for (const char *c = begin; c != end; ++c) {
        if (in_string) {
            // Skipping the escaped character keeps \" from ending the string; the end check stops
            // the pointer from jumping past `end`, which the loop would then miss.
            if (*c == '\\' && c + 1 != end)
                ++c;
            else if (*c == '"')
                in_string = false;
        } else if (*c == '"') {
            in_string = true;
        } else if (*c == '[' || *c == '{') {
            // With a limit of 64, the 64th open bracket passes and the 65th returns at once.
            if (++depth > limit)
                return true;
        } else if (*c == ']' || *c == '}') {
            --depth;
        }
    }
    return false;
}

namespace
{

// Takes every event and keeps only how far parsing got before it failed.
class ErrorSpotSax : public nlohmann::json_sax<nlohmann::json>
{
public:
    std::size_t position = 0;
    bool failed = false;

    // Returning true keeps the parser going, so only parse_error stops it.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t &) override { return true; }
    bool string(string_t &) override { return true; }
    bool binary(binary_t &) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t &) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t at, const std::string &, const nlohmann::detail::exception &) override
    {
        position = at;
        failed = true;
        return false;
    }
};

} // namespace

JsonErrorSpot locate_json_error(const char *begin, const char *end)
{
    if (json_nested_deeper_than(begin, end))
        return {};
    ErrorSpotSax sax;
    nlohmann::json::sax_parse(begin, end, &sax);
    if (!sax.failed)
        return {};
    // The position counts the characters read, the failed one included. A failure inside or at the end of a text
    // is shown where that text begins, which is where a missing comma or quote is looked for.
    const std::ptrdiff_t size = end - begin;
    // Turns the count into a zero-based index inside the text; empty input gives 0.
    std::ptrdiff_t at
        = std::clamp<std::ptrdiff_t>(std::ptrdiff_t(sax.position) - 1, 0, std::max<std::ptrdiff_t>(size - 1, 0));
    std::ptrdiff_t line_start = at;
    while (line_start > 0 && begin[line_start - 1] != '\n')
        --line_start;
    std::ptrdiff_t text_start = -1;
    // Tracks whether `at` lies inside a string, leaving `at` itself out. For {"a":1 "b":2} the
    // failure is at index 9, the closing quote of "b"; its opening quote at 7 is still pending, so
    // column 8 is reported.
    for (std::ptrdiff_t i = line_start; i < at; ++i) {
        if (text_start >= 0 && begin[i] == '\\')
            ++i;
        else if (begin[i] == '"')
            text_start = text_start >= 0 ? -1 : i;
    }
    if (text_start >= 0)
        at = text_start;
    JsonErrorSpot spot { 1, 1 };
    for (const char *c = begin; c != begin + at; ++c) {
        if (*c == '\n') {
            ++spot.line;
            spot.column = 1;
        } else if ((static_cast<unsigned char>(*c) & 0xC0) != 0x80) {
            // UTF-8 continuation bytes are not counted, so a two-byte letter takes one column.
            ++spot.column;
        }
    }
    return spot;
}

} // namespace murmex::core
