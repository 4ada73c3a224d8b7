#include "platform/process_launch.h"

#include "platform/process_environment.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace murmex::platform
{

namespace
{

// A pid can be collected only once, and the system may reuse it afterwards. The _ended flag
// therefore stops later waitpid calls once either method has seen the end.
class PosixChild : public ChildProcess
{
public:
    explicit PosixChild(pid_t pid)
        : _pid(pid)
    {
    }

    bool running() override
    {
        if (_ended)
            return false;
        int status = 0;
        // WNOHANG makes this a poll: 0 means the child is still running, its own pid means it has
        // just ended and is now collected.
        const pid_t result = ::waitpid(_pid, &status, WNOHANG);
        if (result == 0)
            return true;
        // -1 means a waiting thread has already collected it.
        _ended = true;
        return false;
    }

    void wait() override
    {
        int status = 0;
        // A signal can interrupt the blocking call with EINTR, which says nothing about the child,
        // so the loop tries again. Any other error, such as ECHILD after running() collected it,
        // counts as ended.
        while (!_ended) {
            const pid_t result = ::waitpid(_pid, &status, 0);
            if (result == _pid || (result < 0 && errno != EINTR))
                _ended = true;
        }
    }

private:
    pid_t _pid;
    std::atomic<bool> _ended { false };
};

pid_t spawn(const std::string &program, const std::vector<std::string> &args, const std::string &working_dir,
            bool own_session)
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    if (!working_dir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
    // This process ignores the signals of a closed pipe and of the file-size limit; the programs it starts get their
    // usual effect back. A
    // program that outlives us must not die with our terminal or process group.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | (own_session ? POSIX_SPAWN_SETSID : 0));

    std::vector<std::string> entries;
    for (const QString &entry : environment_for_other_programs().toStringList())
        entries.push_back(entry.toLocal8Bit().toStdString());
    std::vector<char *> envp;
    for (std::string &entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int error = ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        throw LaunchError(program + ": " + std::strerror(error));
    return pid;
}

} // namespace

std::shared_ptr<ChildProcess> start_child_process(const std::string &program, const std::vector<std::string> &args,
                                                  const std::string &working_dir)
{
    return std::make_shared<PosixChild>(spawn(program, args, working_dir, false));
}

void start_detached(const std::string &program, const std::vector<std::string> &args, const std::string &working_dir)
{
    const pid_t pid = spawn(program, args, working_dir, true);
    // Collect its exit status whenever it ends so it never lingers as a zombie.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
}

} // namespace murmex::platform
