#include "platform/file_status.h"

namespace murmex::platform
{

std::optional<FileStatus> file_status(const std::string &)
{
    return std::nullopt;
}

} // namespace murmex::platform
