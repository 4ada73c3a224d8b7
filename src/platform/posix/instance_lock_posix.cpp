/*
 * Opens a private lock file, takes an flock on it and rewrites its text, all through one
 * descriptor. The lock belongs to that open file, so the descriptor from open_lock_file must stay
 * open for as long as the lock is to hold. Failures come back as INVALID_FILE or false.
 */
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace murmex::platform
{

NativeFile open_lock_file(const std::string &path)
{
    // Close-on-exec: a settings child or an installer must not inherit the lock and outlive us holding it.
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return INVALID_FILE;
    struct stat info {
    };
    // Checked on the open descriptor, so the answer holds for the very file used later. O_NONBLOCK
    // lets a FIFO at this path reach the check instead of stalling the open.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        return INVALID_FILE;
    }
    // A lock file from an older version may be readable by all.
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    return NativeFile(fd);
}

bool is_foreign_file(const std::string &path)
{
    struct stat info {
    };
    // lstat judges a link itself, not its target; a path that cannot be examined counts as not
    // foreign.
    return ::lstat(path.c_str(), &info) == 0 && (S_ISLNK(info.st_mode) || info.st_uid != ::geteuid());
}

std::string account_name()
{
    const struct passwd *entry = ::getpwuid(::geteuid());
    // Without a usable account entry the numeric id serves, such as "1000".
    return entry && entry->pw_name && *entry->pw_name ? std::string(entry->pw_name) : std::to_string(::geteuid());
}

bool try_lock_file(NativeFile file)
{
    // LOCK_NB fails at once when another open file holds the lock.
    return ::flock(int(file), LOCK_EX | LOCK_NB) == 0;
}

void unlock_file(NativeFile file)
{
    ::flock(int(file), LOCK_UN);
}

bool replace_file_content(NativeFile file, const std::string &text)
{
    const int fd = int(file);
    // Truncating leaves the file offset alone; O_APPEND from the open makes the next write start
    // at the new end, 0.
    if (::ftruncate(fd, 0) != 0)
        return false;
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n <= 0)
            return false;
        // A write may be partial: 6 of 10 bytes taken leaves 4 for the next pass.
        written += size_t(n);
    }
    ::fsync(fd);
    return true;
}

void close_file(NativeFile file)
{
    ::close(int(file));
}

unsigned long current_process_id()
{
    return static_cast<unsigned long>(::getpid());
}

} // namespace murmex::platform
