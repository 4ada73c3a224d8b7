#pragma once

#include <string>
#include <vector>

// Building Windows process starts without <windows.h>: the single command-line string that CreateProcessW takes,
// and which program opens a downloaded update package.
namespace murmex::platform
{

struct LaunchCommand {
    std::string program;
    std::vector<std::string> args;
    std::string working_dir;
    bool operator==(const LaunchCommand &) const = default;
};

// Quotes each argument so that the usual Windows argument parsing (CommandLineToArgvW and the C runtime) gives
// back exactly the same list: blanks, quotes and backslashes before quotes survive.
std::string windows_command_line(const std::string &program, const std::vector<std::string> &args);

// The folder part of a Windows or POSIX path; "" when the path has none.
std::string parent_folder(const std::string &path);

// "msi": msiexec /i <package> <extra...>; "zip": explorer <package's folder>; any other type: the package itself
// with the extra arguments. Each starts in the package's folder.
LaunchCommand windows_update_command(const std::string &package_path, const std::string &asset_type,
                                     const std::vector<std::string> &extra_args);

} // namespace murmex::platform
