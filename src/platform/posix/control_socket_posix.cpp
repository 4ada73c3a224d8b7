#include "platform/control_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace murmex::platform
{

bool make_private_folder(const std::string &path)
{
    ::mkdir(path.c_str(), S_IRWXU);
    struct stat info {
    };
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0 && ::chmod(path.c_str(), S_IRWXU) != 0)
        return false;
    return true;
}

std::string account_id()
{
    return std::to_string(::geteuid());
}

bool peer_is_this_account(std::intptr_t socket)
{
#if defined(SO_PEERCRED)
    struct ucred credentials {
    };
    socklen_t size = sizeof(credentials);
    if (::getsockopt(int(socket), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof(credentials))
        return false;
    return credentials.uid == ::geteuid();
#else
    uid_t user = 0;
    gid_t group = 0;
    return ::getpeereid(int(socket), &user, &group) == 0 && user == ::geteuid();
#endif
}

} // namespace murmex::platform
