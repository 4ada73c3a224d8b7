#include "app/control_request.h"

#include "app/single_instance_lock.h"
#include "platform/control_channel.h"

#include <QDeadlineTimer>
#include <QThread>
#include <cstdio>

namespace murmex::app
{

namespace
{

// One request's round trip; the widget answers at once, on its UI thread.
constexpr int REQUEST_TIMEOUT_MS = 5000;
// A widget holding the lock may still be building its window before it listens: a desktop that starts Murmex and
// binds a key to it may press the key that early.
constexpr int STARTING_WIDGET_WAIT_MS = 20000;
constexpr int RETRY_PAUSE_MS = 100;

void print_error(const QString &text)
{
    std::fputs(qPrintable(text + QLatin1Char('\n')), stderr);
    std::fflush(stderr);
}

int status_for_reply(const QByteArray &reply)
{
    if (reply == "ok")
        return 0;
    if (reply == "idle") {
        print_error(NOTHING_TO_STOP_NOTICE);
        return 1;
    }
    print_error(NO_ANSWER_NOTICE);
    return 1;
}

} // namespace

std::optional<int> send_to_running_widget(const QString &request)
{
    const QString path = platform::control_socket_path();
    const bool may_start = request == QLatin1String("toggle") || request == QLatin1String("start");
    const QDeadlineTimer starting(STARTING_WIDGET_WAIT_MS);
    while (true) {
        const platform::ControlResult result
            = platform::send_control_request(path, request.toLatin1(), REQUEST_TIMEOUT_MS);
        switch (result.outcome) {
        case platform::ControlOutcome::answered:
            return status_for_reply(result.reply);
        case platform::ControlOutcome::foreign:
            print_error(FOREIGN_CHANNEL_NOTICE.arg(path));
            return 1;
        case platform::ControlOutcome::no_answer:
            print_error(NO_ANSWER_NOTICE);
            return 1;
        case platform::ControlOutcome::nobody_listens:
            break;
        }
        _SingleInstanceLock &lock = _MAIN_INSTANCE_LOCK();
        if (lock.acquire()) {
            if (may_start)
                return std::nullopt;
            lock.release();
            print_error(NOTHING_TO_STOP_NOTICE);
            return 1;
        }
        if (starting.hasExpired()) {
            print_error(NO_ANSWER_NOTICE);
            return 1;
        }
        QThread::msleep(RETRY_PAUSE_MS);
    }
}

bool bring_running_widget_forward()
{
    const platform::ControlResult result
        = platform::send_control_request(platform::control_socket_path(), "show", REQUEST_TIMEOUT_MS);
    return result.outcome == platform::ControlOutcome::answered;
}

} // namespace murmex::app
