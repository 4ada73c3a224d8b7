/*
 * Flushes a descriptor's written data to disk; the caller learns of no failure.
 */
#include "platform/file_status.h"

#include <unistd.h>

namespace murmex::platform
{

void sync_file_data(int descriptor)
{
#if defined(__APPLE__)
    ::fsync(descriptor);
#else
    ::fdatasync(descriptor);
#endif
}

} // namespace murmex::platform
