/*
 * Flushes a C runtime descriptor to disk; stdio buffers need flushing beforehand.
 */
#include "platform/file_status.h"

#include <io.h>

namespace murmex::platform
{

void sync_file_data(int descriptor)
{
    _commit(descriptor);
}

} // namespace murmex::platform
