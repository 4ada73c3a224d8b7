#pragma once

#include <cstddef>

// JSON that comes from outside the program: the speech service, the web service, a settings file anyone may have
// edited. The parser reads any depth without recursing, but copying or printing a value recurses once per level,
// so a document nested a few hundred thousand deep overflows the stack. Such a document is refused before it is
// parsed, as the malformed document it is for every reader here.
namespace murmex::core
{

// Far deeper than any answer or settings file Murmex reads, far shallower than what would strain a thread's stack.
inline constexpr int MAX_JSON_DEPTH = 64;

// True when arrays and objects nest deeper than `limit`; brackets inside strings do not count.
bool json_nested_deeper_than(const char *begin, const char *end, int limit = MAX_JSON_DEPTH);

// Parses without exceptions: a discarded value for malformed or too deeply nested text.
template<class Json> Json parse_outside_json(const char *begin, const char *end)
{
    if (json_nested_deeper_than(begin, end))
        return Json(Json::value_t::discarded);
    return Json::parse(begin, end, nullptr, false);
}

// Where a malformed document goes wrong: line and column, both from 1 and counted in characters, of the first token
// that does not fit. Zero for a document that parses, or one refused for its depth.
struct JsonErrorSpot {
    int line = 0;
    int column = 0;
};
JsonErrorSpot locate_json_error(const char *begin, const char *end);

} // namespace murmex::core
