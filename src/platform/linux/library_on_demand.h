#pragma once

#include <mutex>
#include <string>

namespace murmex::platform
{

// A shared library opened on first use instead of at program start, so that the widget's window does not wait
// for libraries that only a recording needs (the audio stack brings in over a dozen).
class LibraryOnDemand
{
public:
    explicit LibraryOnDemand(const char *file_name);
    LibraryOnDemand(const LibraryOnDemand &) = delete;
    LibraryOnDemand &operator=(const LibraryOnDemand &) = delete;

    // The address of a function or variable of the library or of a library it loaded; nullptr when either is
    // missing.
    void *symbol(const char *name) const;
    // Why the library could not be opened; empty while it can be.
    const char *error() const;

private:
    void open() const;

    const char *_file_name;
    mutable std::once_flag _opened;
    mutable void *_handle = nullptr;
    mutable std::string _error;
};

} // namespace murmex::platform

// Defines the C function `name`, declared by the library's own header, as a call into the library on demand;
// `missing` is what the call gives when the library or the function cannot be found.
#define MURMEX_FORWARD_ON_DEMAND(library, result, name, parameters, arguments, missing)                                \
    result name parameters                                                                                             \
    {                                                                                                                  \
        static const auto real = reinterpret_cast<decltype(&name)>((library).symbol(#name));                           \
        return real ? real arguments : (missing);                                                                      \
    }
