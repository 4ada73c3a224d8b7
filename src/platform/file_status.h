#pragma once

#include <optional>
#include <string>

// What the file system records of a file, read straight from it, and whose files are whose.
namespace murmex::platform
{

struct FileStatus {
    long long inode = 0;
    long long size = 0;
    long long modified_ns = 0;
    long long changed_ns = 0;
};

// The record of the file at `path` (UTF-8); nothing when it is missing, and on systems where Qt's file
// information is the way to read it (Windows, macOS).
std::optional<FileStatus> file_status(const std::string &path);

// The account this process runs as, in the form file owners carry; nothing where files carry none (on Windows the
// temporary folder is the account's own).
std::optional<long long> file_owner_id();

// Asks the system to put the open file's written data on the disk itself, so a power loss keeps it.
void sync_file_data(int descriptor);

} // namespace murmex::platform
