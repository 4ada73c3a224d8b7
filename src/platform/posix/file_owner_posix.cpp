/*
 * Gives the process's real user id, so the result always has a value.
 */
#include "platform/file_status.h"

#include <unistd.h>

namespace murmex::platform
{

std::optional<long long> file_owner_id()
{
    return (long long)::getuid();
}

} // namespace murmex::platform
