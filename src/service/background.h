#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <exception>
#include <thread>
#include <type_traits>
#include <utility>

// Runs one blocking service call on its own worker thread and hands the outcome back to the UI thread.
namespace murmex::service
{

// Call on the UI thread. `work` runs on a detached thread (it never keeps the process alive); then `done`
// (with work's result) or `failed` (with the error's message) runs on the UI thread, unless `context` was
// destroyed in the meantime.
template<typename Work, typename Done, typename Failed>
void run_in_background(QObject *context, Work work, Done done, Failed failed)
{
    // Posted to the application object, which outlives every window, and checked there on the UI thread.
    QPointer<QObject> guard(context);
    auto post = [guard](auto call) {
        if (QCoreApplication *application = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                application,
                [guard, call = std::move(call)]() mutable {
                    if (guard)
                        call();
                },
                Qt::QueuedConnection);
    };
    std::thread([work = std::move(work), done = std::move(done), failed = std::move(failed), post]() mutable {
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<Work>>) {
                work();
                post([done = std::move(done)]() mutable { done(); });
            } else {
                auto result = work();
                post([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
            }
        } catch (const std::exception &error) {
            post(
                [failed = std::move(failed), message = QString::fromUtf8(error.what())]() mutable { failed(message); });
        }
    }).detach();
}

} // namespace murmex::service
