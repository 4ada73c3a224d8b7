/*
 * Turns SIGTERM and SIGINT into a call of close on the Qt event loop, through a socket pair
 * between the handler and a notifier.
 */
#include "platform/termination_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace murmex::platform
{

namespace
{

// A signal handler may do almost nothing: it writes one byte that the UI thread's loop then reads.
int wake_pair[2] = { -1, -1 };

void wake_ui(int)
{
    // The handler can interrupt code that is about to read errno, so write must not change it.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_pair[1], &byte, 1);
    errno = saved;
}

} // namespace

bool on_termination_request(std::function<void()> close)
{
    // Only one registration is accepted, and it needs the application object to own the notifier.
    if (wake_pair[0] >= 0 || !QCoreApplication::instance())
        return false;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, wake_pair) != 0)
        return false;
    auto *notifier = new QSocketNotifier(wake_pair[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [close = std::move(close)] {
        char drained[32];
        // Empties the socket, so signals that arrive close together lead to one call.
        while (::read(wake_pair[0], drained, sizeof drained) > 0) { }
        close();
    });
    struct sigaction action {
    };
    action.sa_handler = wake_ui;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

} // namespace murmex::platform
