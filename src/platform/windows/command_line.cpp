/*
 * Joins a program and its arguments with single spaces, putting each through the same quoting
 * step, which leaves plain words as they are.
 */
#include "platform/windows/command_line.h"

namespace murmex::platform
{

namespace
{

void append_quoted(std::string &out, const std::string &arg)
{
    // An empty argument still needs its quotes, or it would vanish from the parsed list.
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
        out += arg;
        return;
    }
    out += '"';
    std::size_t backslashes = 0;
    for (const char c : arg) {
        // Backslashes are held back until the next character shows their role: one before a quote
        // is written as 1 * 2 + 1 = 3, one before a letter stays one.
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as escapes only right before a quote, so only there are they doubled.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    // These stand right before the closing quote, which an odd number would turn into a literal
    // one.
    out.append(backslashes * 2, '\\');
    out += '"';
}

} // namespace

std::string windows_command_line(const std::string &program, const std::vector<std::string> &args)
{
    std::string line;
    append_quoted(line, program);
    for (const std::string &arg : args) {
        line += ' ';
        append_quoted(line, arg);
    }
    return line;
}

} // namespace murmex::platform
