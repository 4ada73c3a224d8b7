/*
 * Switches starting at login on and off by writing or removing one launch agent file. The file's
 * existence is the whole state: the query looks for it, and the setter creates, replaces or
 * deletes it at the same path.
 */
#include "platform/autostart.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

// A launch agent in the user's own LaunchAgents folder, which launchd runs at login.
namespace murmex::platform
{

namespace
{

std::filesystem::path agent_path()
{
    const char *home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "") / "Library/LaunchAgents/app.murmex.Murmex.plist";
}

// Escapes the characters that would break the XML text, so a program path such as "/Apps/A&B"
// stays well-formed.
std::string xml_text(const std::string &text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

bool start_at_login_enabled()
{
    std::error_code error;
    // With the error_code overload, a path that cannot be examined counts as disabled instead of
    // throwing.
    return std::filesystem::exists(agent_path(), error);
}

void set_start_at_login(bool enabled, const std::string &program)
{
    const std::filesystem::path path = agent_path();
    std::error_code error;
    if (!enabled) {
        // Removing a file that is not there is no error, so disabling twice works.
        std::filesystem::remove(path, error);
        if (error)
            throw AutostartError("Unable to remove " + path.string() + ": " + error.message());
        return;
    }
    // A failure here is not checked, as it shows up when the file cannot be written.
    std::filesystem::create_directories(path.parent_path(), error);
    // The text goes to a neighbouring file first, so a failed write leaves an existing agent
    // untouched.
    const std::filesystem::path partial = path.string() + ".part";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
               "<plist version=\"1.0\">\n<dict>\n"
               "  <key>Label</key>\n  <string>app.murmex.Murmex</string>\n"
               "  <key>ProgramArguments</key>\n  <array>\n    <string>"
            << xml_text(program)
            << "</string>\n  </array>\n"
               "  <key>RunAtLoad</key>\n  <true/>\n"
               "</dict>\n</plist>\n";
        // Also catches a failed open or an earlier failed write, since the stream keeps its error
        // state.
        if (!out.flush())
            throw AutostartError("Unable to write " + partial.string());
    }
    // The inner scope has closed the file by now. The rename replaces an older agent in one step.
    std::filesystem::rename(partial, path, error);
    if (error)
        throw AutostartError("Unable to write " + path.string() + ": " + error.message());
}

} // namespace murmex::platform
