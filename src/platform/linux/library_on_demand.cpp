#include "platform/linux/library_on_demand.h"

#include <dlfcn.h>

namespace murmex::platform
{

LibraryOnDemand::LibraryOnDemand(const char *file_name)
    : _file_name(file_name)
{
}

void LibraryOnDemand::open() const
{
    std::call_once(_opened, [this] {
        // Global, so that what the library loads itself (PortAudio's JACK and ALSA, say) resolves as one copy.
        _handle = dlopen(_file_name, RTLD_NOW | RTLD_GLOBAL);
        if (!_handle) {
            const char *reason = dlerror();
            _error = reason ? reason : std::string(_file_name) + ": cannot be opened";
        }
    });
}

void *LibraryOnDemand::symbol(const char *name) const
{
    open();
    return _handle ? dlsym(_handle, name) : nullptr;
}

const char *LibraryOnDemand::error() const
{
    open();
    return _error.c_str();
}

} // namespace murmex::platform
