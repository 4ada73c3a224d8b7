#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <vector>

// One chat completion from the speech vendor's chat model, at the same base address and with the same key as the
// transcription service. Used to polish dictated text.
namespace murmex::speech
{

inline constexpr const char *CHAT_MODEL = "mistral-small-latest";

QString chat_completions_url();

struct ChatMessage {
    QString role; // "system" or "user"
    QString content;
};

struct ChatReply {
    enum class Ending { finished, timed_out, cancelled, failed };
    Ending ending = Ending::failed;
    // What the model wrote: all of it when finished, the part that arrived before the ending otherwise.
    QString text;
    // As the service gave it ("stop", "length" and so on); empty when it never said.
    QString finish_reason;
    // Why it failed, for the user; never holds the key.
    QString error;
};

struct ChatControl {
    // The reply must be complete by then; whatever has not arrived is given up.
    std::chrono::steady_clock::time_point deadline;
    // Watched while the request runs: once set, the request is aborted.
    const std::atomic<bool> *cancelled = nullptr;
    // Ask for the reply as server-sent events, read while they arrive.
    bool stream = true;
};

class ChatClient
{
public:
    explicit ChatClient(const QString &api_key, const QString &model = CHAT_MODEL);

    // Blocks the calling thread, which needs no event loop of its own, until the reply ends; never throws. The
    // temperature is 0: the same text asks for the same answer.
    ChatReply complete(const std::vector<ChatMessage> &messages, const ChatControl &control) const;

    const QString api_key;
    const QString model;
};

} // namespace murmex::speech
