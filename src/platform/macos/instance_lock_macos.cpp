#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace murmex::platform
{

NativeFile open_lock_file(const std::string &path)
{
    // Close-on-exec: a settings child or an installer must not inherit the lock and outlive us holding it.
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    return fd < 0 ? INVALID_FILE : NativeFile(fd);
}

bool try_lock_file(NativeFile file)
{
    // LOCK_NB makes a lock held elsewhere return false at once instead of waiting.
    return ::flock(int(file), LOCK_EX | LOCK_NB) == 0;
}

void unlock_file(NativeFile file)
{
    ::flock(int(file), LOCK_UN);
}

bool replace_file_content(NativeFile file, const std::string &text)
{
    const int fd = int(file);
    if (::ftruncate(fd, 0) != 0)
        return false;
    // O_APPEND puts the first write at offset 0 after the truncation. A write may be partial,
    // hence the loop.
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n <= 0)
            return false;
        written += std::size_t(n);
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
