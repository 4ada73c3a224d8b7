/*
 * Reads a file's identity, size and times with a single stat call, which follows symbolic links to
 * their target.
 */
#include "platform/file_status.h"

#include <sys/stat.h>

namespace murmex::platform
{

std::optional<FileStatus> file_status(const std::string &path)
{
    struct stat status {
    };
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    // Seconds are widened before multiplying: 2 s and 5 ns give 2000000005.
    const auto ns = [](const timespec &time) { return (long long)time.tv_sec * 1000000000 + time.tv_nsec; };
    return FileStatus { (long long)status.st_ino, (long long)status.st_size, ns(status.st_mtim), ns(status.st_ctim) };
}

} // namespace murmex::platform
