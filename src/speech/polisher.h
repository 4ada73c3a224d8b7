#pragma once

#include "core/settings.h"
#include "speech/chat_client.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

// The polish step: the processed text of a dictation rewritten by the chat model in the chosen style, or, whenever
// that cannot be trusted or does not come in time, the processed text itself with a notice.
namespace murmex::speech
{

// From the moment the transcript arrived to the moment the unpolished text is used instead. A healthy service
// polishes a dictation of a few sentences in about a second.
inline constexpr std::chrono::milliseconds POLISH_DEADLINE { 4000 };

struct PolishRequest {
    QString raw; // the transcript as the speech service gave it
    QString unpolished; // after post-processing: what is delivered without polish
    config::Polish style = config::Polish::off;
    QString custom_prompt;
    QStringList dictionary;
    QString api_key;
    QString model = QString::fromLatin1(CHAT_MODEL);
    std::chrono::steady_clock::time_point transcript_arrived = std::chrono::steady_clock::now();
    std::chrono::milliseconds deadline = POLISH_DEADLINE;
    // Set by the caller to give up at once (the dictation was cancelled); the result is then the unpolished text.
    std::shared_ptr<const std::atomic<bool>> cancelled;
};

struct PolishResult {
    QString raw;
    QString unpolished;
    // The model's reply, trimmed; also when it was refused, empty when none came.
    QString polished;
    // Whether `polished` is the result.
    bool used = false;
    // Why the unpolished text is the result, for the user; empty when polish was used or off.
    QString notice;

    const QString &text() const { return used ? polished : unpolished; }
};

// Blocks the calling thread until the result is known: at the latest by the deadline and a moment after.
PolishResult polish(const PolishRequest &request);

// Call on the UI thread. Polishes on a worker thread and then calls `done` on the UI thread, unless `context` was
// destroyed in the meantime. With polish off or nothing to polish, `done` is still posted, never called at once.
void polish_in_background(QObject *context, PolishRequest request, std::function<void(PolishResult)> done);

} // namespace murmex::speech
