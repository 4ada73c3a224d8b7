#include "platform/process_identity.h"

namespace murmex::platform
{

std::string own_program()
{
    return {};
}

long long parent_running(const std::string &)
{
    return 0;
}

} // namespace murmex::platform
