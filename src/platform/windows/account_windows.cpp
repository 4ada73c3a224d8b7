/*
 * Windows has no numeric account id here, so the answer is always nothing.
 */
#include "platform/file_status.h"

namespace murmex::platform
{

std::optional<long long> account_id()
{
    return std::nullopt;
}

} // namespace murmex::platform
