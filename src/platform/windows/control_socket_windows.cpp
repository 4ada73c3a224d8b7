#include "platform/control_socket.h"

#include <windows.h>

namespace murmex::platform
{

// The channel is a named pipe whose access list names this account alone, so it needs no folder of its own and the
// system already turns other accounts away.
bool make_private_folder(const std::string &)
{
    return true;
}

std::string account_id()
{
    char name[257] = {};
    DWORD size = sizeof(name);
    return ::GetUserNameA(name, &size) ? std::string(name) : std::string("user");
}

bool peer_is_this_account(std::intptr_t)
{
    return true;
}

} // namespace murmex::platform
