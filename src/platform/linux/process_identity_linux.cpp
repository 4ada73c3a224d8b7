/*
 * Finds the path of the running executable and tells whether the parent process runs a given
 * program, both through /proc.
 */
#include "platform/process_identity.h"

#include <filesystem>
#include <unistd.h>

namespace murmex::platform
{

std::string own_program()
{
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : program.string();
}

long long parent_running(const std::string &program)
{
    const pid_t parent = ::getppid();
    if (parent <= 1)
        return 0;
    std::error_code error;
    const auto parent_program = std::filesystem::canonical("/proc/" + std::to_string(parent) + "/exe", error);
    if (error || parent_program.empty())
        return 0;
    // Both paths are canonical, so a program started through a symlink still matches its parent.
    const auto ours = std::filesystem::canonical(program, error);
    return !error && parent_program == ours ? parent : 0;
}

} // namespace murmex::platform
