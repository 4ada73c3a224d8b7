#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Starting programs directly, never through a shell: the settings child the widget waits for, and programs that
// run on their own (installers). Paths and arguments are UTF-8.
namespace murmex::platform
{

class LaunchError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A started child process. Safe to ask and wait from different threads.
class ChildProcess
{
public:
    virtual ~ChildProcess() = default;
    virtual bool running() = 0;
    // Blocks until the process has ended.
    virtual void wait() = 0;
};

// Starts `program` with `args` in `working_dir` ("" keeps ours); on Windows it gets no console window
// (CREATE_NO_WINDOW). Throws LaunchError with the system's reason.
std::shared_ptr<ChildProcess> start_child_process(const std::string &program, const std::vector<std::string> &args,
                                                  const std::string &working_dir);

// Starts a program that nobody waits for and that outlives this process. Throws LaunchError.
void start_detached(const std::string &program, const std::vector<std::string> &args, const std::string &working_dir);

} // namespace murmex::platform
