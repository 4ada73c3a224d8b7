#include "core/outside_json.h"

namespace murmex::core
{

bool json_nested_deeper_than(const char *begin, const char *end, int limit)
{
    int depth = 0;
    bool in_string = false;
    for (const char *c = begin; c != end; ++c) {
        if (in_string) {
            if (*c == '\\' && c + 1 != end)
                ++c;
            else if (*c == '"')
                in_string = false;
        } else if (*c == '"') {
            in_string = true;
        } else if (*c == '[' || *c == '{') {
            if (++depth > limit)
                return true;
        } else if (*c == ']' || *c == '}') {
            --depth;
        }
    }
    return false;
}

} // namespace murmex::core
