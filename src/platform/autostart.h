#pragma once

#include <stdexcept>
#include <string>

// Starting Murmex with the user's session: one entry of the user's own, never a system-wide one.
namespace murmex::platform
{

class AutostartError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// True when the user's login entry for Murmex exists.
bool start_at_login_enabled();
// Writes the entry that starts `program` (an absolute UTF-8 path) at login, or removes it. Throws AutostartError.
void set_start_at_login(bool enabled, const std::string &program);

} // namespace murmex::platform
