/*
 * Reports no owner id on Windows, matching the account id's empty answer.
 */
#include "platform/file_status.h"

namespace murmex::platform
{

std::optional<long long> file_owner_id()
{
    return std::nullopt;
}

} // namespace murmex::platform
