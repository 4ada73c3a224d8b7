#include "platform/windows/command_line.h"

namespace murmex::platform
{

namespace
{

void append_quoted(std::string &out, const std::string &arg)
{
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
        out += arg;
        return;
    }
    out += '"';
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as escapes only right before a quote, so only there are they doubled.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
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

std::string parent_folder(const std::string &path)
{
    const std::size_t cut = path.find_last_of("\\/");
    if (cut == std::string::npos)
        return {};
    // Keep the separator of a drive or file-system root ("C:\", "/").
    if (cut == 0 || (cut == 2 && path[1] == ':'))
        return path.substr(0, cut + 1);
    return path.substr(0, cut);
}

LaunchCommand windows_update_command(const std::string &package_path, const std::string &asset_type,
                                     const std::vector<std::string> &extra_args)
{
    const std::string folder = parent_folder(package_path);
    if (asset_type == "msi") {
        std::vector<std::string> args { "/i", package_path };
        args.insert(args.end(), extra_args.begin(), extra_args.end());
        return { "msiexec", args, folder };
    }
    if (asset_type == "zip")
        return { "explorer", { folder }, folder };
    return { package_path, extra_args, folder };
}

} // namespace murmex::platform
