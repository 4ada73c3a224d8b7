/*
 * Carries signals to the UI thread through a socket pair: the handler writes a byte to one end,
 * and a notifier on the other drains the bytes and runs a callback from the event loop. The pair
 * must be filled before the handlers are installed, since they write to it. Other functions send
 * or probe with signals to a given process and turn fatal write signals into plain write errors.
 */
#include "platform/termination_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace murmex::platform
{

namespace
{

// A signal handler may do almost nothing: it writes one byte naming the request, which the UI thread's loop reads.
int wake_pair[2] = { -1, -1 };
constexpr char CLOSE = 'c';
constexpr char CLOSE_WHEN_IDLE = 'i';

void wake_ui(int signal)
{
    // The write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = signal == SIGUSR1 ? CLOSE_WHEN_IDLE : CLOSE;
    // Non-blocking, so a full socket buffer drops the byte instead of stalling the interrupted
    // thread.
    [[maybe_unused]] const ssize_t written = ::write(wake_pair[1], &byte, 1);
    errno = saved;
}

} // namespace

bool on_termination_request(std::function<void()> close, std::function<void()> close_when_idle)
{
    // A filled pair marks an earlier registration, so a second call is refused and the first
    // handlers stay.
    if (wake_pair[0] >= 0 || !QCoreApplication::instance())
        return false;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, wake_pair) != 0)
        return false;
    for (const int end : wake_pair) {
        ::fcntl(end, F_SETFD, FD_CLOEXEC);
        ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
    }
    auto *notifier = new QSocketNotifier(wake_pair[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [close = std::move(close), close_when_idle = std::move(close_when_idle)] {
                         char requests[32];
                         ssize_t count = 0;
                         bool wants_close = false, wants_idle_close = false;
                         // Drains until the non-blocking read fails, merging waiting requests:
                         // "ici" sets both flags yet runs one callback.
                         while ((count = ::read(wake_pair[0], requests, sizeof requests)) > 0) {
                             for (ssize_t i = 0; i < count; ++i)
                                 (requests[i] == CLOSE_WHEN_IDLE ? wants_idle_close : wants_close) = true;
                         }
                         // A plain close wins over a close-when-idle that arrived with it.
                         if (wants_close)
                             close();
                         else if (wants_idle_close && close_when_idle)
                             close_when_idle();
                     });
    struct sigaction action {
    };
    action.sa_handler = wake_ui;
    sigemptyset(&action.sa_mask);
    // Restartable system calls that a signal interrupts resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0
        && ::sigaction(SIGUSR1, &action, nullptr) == 0;
}

void ignore_closed_pipes()
{
    struct sigaction action {
    };
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
    ::sigaction(SIGXFSZ, &action, nullptr);
}

bool ask_to_close_when_idle(long long process)
{
    // kill takes 0 and negative numbers as process groups or broadcasts, and 1 is the init
    // process.
    return process > 1 && ::kill(pid_t(process), SIGUSR1) == 0;
}

bool process_running(long long process)
{
    // Signal 0 delivers nothing and only checks; EPERM means the process exists but may not be
    // signalled.
    return process > 1 && (::kill(pid_t(process), 0) == 0 || errno == EPERM);
}

} // namespace murmex::platform
