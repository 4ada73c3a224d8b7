#pragma once

#include <string>
#include <vector>

// The single command-line string that CreateProcessW takes, built without <windows.h>.
namespace murmex::platform
{

// Quotes each argument so that the usual Windows argument parsing (CommandLineToArgvW and the C runtime) gives
// back exactly the same list: blanks, quotes and backslashes before quotes survive.
std::string windows_command_line(const std::string &program, const std::vector<std::string> &args);

} // namespace murmex::platform
