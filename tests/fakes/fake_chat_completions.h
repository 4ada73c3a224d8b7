#pragma once

#include <QByteArray>
#include <QHttpServer>
#include <QString>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

// The chat completions endpoint of the fake speech service: answers in one JSON body or, when asked to stream, as
// server-sent events, and can instead stay silent, fail or stop early as the real service may.
namespace murmex::fakes
{

class FakeChatCompletions
{
public:
    using Json = nlohmann::ordered_json;
    enum class Answer { reply, silent, fail, truncate };

    // Adds POST /v1/chat/completions to `http`; `authorised` judges the request's Authorization header.
    void route(QHttpServer &http, std::function<bool(const QByteArray &authorization)> authorised);

    // --- script ---
    Answer answer = Answer::reply;
    // The assistant's text; when empty, the last user message comes back as it was sent.
    QString reply_text;
    int fail_status = 503;
    QString fail_message = QStringLiteral("Service unavailable");
    // Pause between streamed chunks; 0 sends the whole stream at once.
    int chunk_interval_ms = 0;

    // --- what was received ---
    int requests = 0;
    Json last_request;
    QByteArray authorization;

private:
    void _answer(const QHttpServerRequest &request, QHttpServerResponder &&responder);

    std::function<bool(const QByteArray &)> _authorised;
    // Silent answers keep their connection open, never written to, until the fake goes.
    std::vector<std::shared_ptr<QHttpServerResponder>> _held;
};

} // namespace murmex::fakes
