/*
 * Takes a dictation through prompt, chat request and reply check, falling back to the unpolished
 * text wherever a step fails. The result starts out as that fallback, and only a reply that passes
 * polish_refusal() turns `used` on. The background variant does the same on its own thread and
 * hands the result back through the application's event queue.
 */
#include "speech/polisher.h"
#include "speech/chat_client.h"
#include "speech/polish_prompts.h"
#include "speech/polish_review.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <thread>

namespace murmex::speech
{

PolishResult polish(const PolishRequest &request)
{
    PolishResult result { request.raw, request.unpolished, {}, false, {} };
    if (request.style == config::Polish::off || request.unpolished.trimmed().isEmpty())
        return result;
    const QString system = polish_system_message(request.style, request.custom_prompt, request.dictionary);
    if (system.isEmpty()) {
        result.notice = polish_notice(QStringLiteral("has no custom instruction"));
        return result;
    }
    ChatControl control;
    // Counted from the transcript's arrival, not from this call: with 4000 ms allowed and 1000 ms
    // already gone, the chat request has 3000 ms left.
    control.deadline = request.transcript_arrived + request.deadline;
    // A borrowed pointer, null when the caller gave no flag; the request keeps the flag alive for
    // the whole call.
    control.cancelled = request.cancelled.get();
    const ChatReply reply
        = ChatClient(request.api_key, request.model)
              .complete({ { QStringLiteral("system"), system }, { QStringLiteral("user"), request.unpolished } },
                        control);
    // Set before the ending is looked at, so a refused reply stays visible in the result; text()
    // ignores it while `used` is false.
    result.polished = reply.text.trimmed();
    switch (reply.ending) {
    case ChatReply::Ending::timed_out:
        result.notice = polish_notice(QStringLiteral("took too long"));
        return result;
    case ChatReply::Ending::cancelled:
        return result;
    case ChatReply::Ending::failed:
        result.notice = polish_notice(QStringLiteral("failed (%1)").arg(reply.error));
        return result;
    case ChatReply::Ending::finished:
        break;
    }
    result.notice
        = polish_refusal(request.style, request.unpolished, reply.text, reply.finish_reason, request.dictionary);
    result.used = result.notice.isEmpty();
    return result;
}

void polish_in_background(QObject *context, PolishRequest request, std::function<void(PolishResult)> done)
{
    QPointer<QObject> guard(context);
    // The thread is detached and outlives this call, so it owns the request and the callback.
    // Destroying `context` does not stop the polish, it only drops the call to `done`.
    std::thread([request = std::move(request), done = std::move(done), guard]() mutable {
        PolishResult result = polish(request);
        // Posted to the application object, which outlives every window, and checked there on the UI thread.
        if (QCoreApplication *application = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                application,
                [guard, done = std::move(done), result = std::move(result)]() mutable {
                    if (guard)
                        done(std::move(result));
                },
                Qt::QueuedConnection);
    }).detach();
}

} // namespace murmex::speech
