/*
 * Sends dictated text through the polish step and the chat client, and checks that either the
 * model's reply comes back or, after a refusal, a timeout or a cancel, the dictation itself. The
 * fake service answers from this thread's event loop, so the helpers run the blocking work on a
 * worker and keep the loop turning while they wait. The service listens once for the whole class,
 * init() puts its settings back before each test, and a test sets the wanted answer before it
 * sends anything. What the fake recorded, such as the last request and the request count, is read
 * only after the run has ended or the request is known to have arrived.
 */
#include "fakes/fake_speech_service.h"
#include "speech/chat_client.h"
#include "speech/polisher.h"

#include <QTest>
#include <atomic>
#include <optional>
#include <thread>

using murmex::config::Polish;
using murmex::fakes::FakeChatCompletions;
using murmex::fakes::FakeSpeechService;
using murmex::speech::ChatClient;
using murmex::speech::ChatControl;
using murmex::speech::ChatReply;
using murmex::speech::PolishRequest;
using murmex::speech::PolishResult;
using namespace std::chrono_literals;

// QTest keeps the cells of a data table by meta type, so addColumn and QFETCH need these two enums
// declared. The macro specializes a template and therefore stands at global scope.
Q_DECLARE_METATYPE(FakeChatCompletions::Answer)
Q_DECLARE_METATYPE(ChatReply::Ending)

// The polish step against the fake speech service on 127.0.0.1, run the way the widget runs it: on a worker thread,
// the result posted back to this one.
class TestPolisher : public QObject
{
    Q_OBJECT

    FakeSpeechService _service;

    // The raw and unpolished texts differ by a prefix, so a result that mixed them up would fail
    // the comparison. The deadline stays at its default unless a test sets one.
    PolishRequest request(const QString &text, Polish style = Polish::clean)
    {
        PolishRequest made;
        made.raw = QStringLiteral("raw: ") + text;
        made.unpolished = text;
        made.style = style;
        made.api_key = _service.api_key;
        // Both terms matter to later tests: they are looked for in the system prompt, and a reply
        // that alters one found in the dictation is refused.
        made.dictionary = { QStringLiteral("Murmex"), QStringLiteral("PipeWire") };
        made.transcript_arrived = std::chrono::steady_clock::now();
        return made;
    }

    // Starts the polish step and turns this thread's event loop until the callback has filled the
    // result. The loop has to turn for two reasons: the fake service answers from it, and the
    // result is posted to it.
    std::optional<PolishResult> run(PolishRequest made)
    {
        std::optional<PolishResult> result;
        murmex::speech::polish_in_background(this, std::move(made), [&](PolishResult done) { result = done; });
        // Far beyond any deadline used here: the step must end on its own.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 20000); }();
        // On failure the macro above leaves its function with a plain return, which only a
        // function without a return value allows, hence the lambda around it. After a timeout the
        // result is still empty here, so callers check it before they read it.
        return result;
    }

    // The client alone, blocking a worker thread while this thread serves.
    ChatReply complete(bool stream)
    {
        ChatReply reply;
        // Atomic because the worker sets it while this thread polls it. The reply itself needs no
        // lock: it is written before the flag is set and read only after join().
        std::atomic<bool> done = false;
        // complete() blocks until the answer is there. Called on this thread it would stop the
        // event loop that has to serve that answer.
        std::thread worker([&] {
            ChatControl control;
            // Ten seconds for the client against twenty for the wait below, so a stuck request
            // reaches its own deadline before the test gives up on it.
            control.deadline = std::chrono::steady_clock::now() + 10s;
            control.stream = stream;
            reply = ChatClient(_service.api_key)
                        .complete({ { "system", "Be brief." }, { "user", "Hi there, how are you?" } }, control);
            done = true;
        });
        // The lambda also keeps a failed wait from returning past join(); destroying a thread that
        // is still joinable would terminate the whole test program.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(done, 20000); }();
        worker.join();
        return reply;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_service.listen());
        // The client is given no address in code, so this variable is what leads its requests to
        // the fake. It is set after listen() has succeeded and holds for all tests of the class.
        qputenv("MURMEX_SPEECH_API_URL", _service.url().toUtf8());
    }

    // Runs before every test function and every data row. The service outlives them, so without
    // this a silent answer or a request count of 1 would carry over into the next row.
    void init()
    {
        _service.chat.answer = FakeChatCompletions::Answer::reply;
        // With no reply text set, the client test expects the user's own message back as the
        // answer.
        _service.chat.reply_text.clear();
        _service.chat.chunk_interval_ms = 0;
        _service.chat.fail_message = QStringLiteral("Service unavailable");
        _service.chat.requests = 0;
    }

    void client_reads_plain_and_streamed_replies_data()
    {
        QTest::addColumn<bool>("stream");
        QTest::addColumn<FakeChatCompletions::Answer>("answer");
        QTest::addColumn<int>("interval");
        QTest::addColumn<ChatReply::Ending>("ending");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("finish_reason");
        using A = FakeChatCompletions::Answer;
        using E = ChatReply::Ending;
        // Has to stay the same as the user message in complete(), since the fake's answer is
        // compared with it.
        const QString whole = QStringLiteral("Hi there, how are you?");
        QTest::newRow("plain") << false << A::reply << 0 << E::finished << whole << "stop";
        QTest::newRow("streamed at once") << true << A::reply << 0 << E::finished << whole << "stop";
        // Same answer as the row above, but with 30 ms between the chunks, so the client has to
        // put the text together from separate reads.
        QTest::newRow("streamed in pieces") << true << A::reply << 30 << E::finished << whole << "stop";
        // The sentence has 22 characters and the cut answer ends after 11, "Hi there, h". The
        // ending is still finished; only the finish reason, "length" instead of "stop", tells that
        // text is missing.
        QTest::newRow("plain cut short") << false << A::truncate << 0 << E::finished << "Hi there, h"
                                         << "length";
        QTest::newRow("streamed cut short") << true << A::truncate << 0 << E::finished << "Hi there, h"
                                            << "length";
        // Streaming was asked for, yet the answer is an HTTP error: its message has to be found
        // all the same, and text and finish reason stay empty.
        QTest::newRow("service fails") << true << A::fail << 0 << E::failed << ""
                                       << "";
    }

    void client_reads_plain_and_streamed_replies()
    {
        QFETCH(bool, stream);
        QFETCH(FakeChatCompletions::Answer, answer);
        QFETCH(int, interval);
        QFETCH(ChatReply::Ending, ending);
        QFETCH(QString, text);
        QFETCH(QString, finish_reason);
        _service.chat.answer = answer;
        _service.chat.chunk_interval_ms = interval;
        const ChatReply reply = complete(stream);
        QCOMPARE(reply.ending, ending);
        QCOMPARE(reply.text, text);
        QCOMPARE(reply.finish_reason, finish_reason);
        if (ending == ChatReply::Ending::failed)
            QCOMPARE(reply.error, QStringLiteral("API error [503]: Service unavailable"));
        // A reference into the fake's record, which stays as it is because no further request is
        // sent in this test. The checks from here on hold for the failing row too, since that
        // request also reached the service.
        const auto &sent = _service.chat.last_request;
        QCOMPARE(_service.chat.authorization, QByteArray("Bearer ") + _service.api_key.toUtf8());
        QCOMPARE(sent["model"].get<std::string>(), std::string("mistral-small-latest"));
        QCOMPARE(sent["temperature"].get<double>(), 0.0);
        QCOMPARE(sent["stream"].get<bool>(), stream);
        QCOMPARE(sent["messages"][0]["role"].get<std::string>(), std::string("system"));
        QCOMPARE(sent["messages"][1]["content"].get<std::string>(), std::string("Hi there, how are you?"));
    }

    void polished_reply_is_the_result()
    {
        // Given a dictation with a line break from a voice command and a dictionary term,
        const QString dictation = QStringLiteral("um so the Murmex build uh works\nnext we test it");
        // The reply has to pass the checks that refuse a reply: it keeps the line break and the
        // spelling of "Murmex". "PipeWire" is in the dictionary but not in the dictation, so its
        // absence is no reason to refuse.
        _service.chat.reply_text = QStringLiteral("So the Murmex build works.\nNext, we test it.");
        _service.chat.chunk_interval_ms = 10;
        // when it is polished,
        const auto result = run(request(dictation));
        // then the reply is the result, and the raw and unpolished texts come with it.
        QVERIFY(result);
        // The notice is printed on failure, since it names the reason why a reply was not used.
        QVERIFY2(result->used, qPrintable(result->notice));
        QCOMPARE(result->text(), _service.chat.reply_text);
        QCOMPARE(result->unpolished, dictation);
        QCOMPARE(result->raw, QStringLiteral("raw: ") + dictation);
        QVERIFY(result->notice.isEmpty());
        // The model was told about the line breaks and the dictionary's terms.
        const QString system
            = QString::fromStdString(_service.chat.last_request["messages"][0]["content"].get<std::string>());
        // Only fragments of the prompt are looked for, so its other wording can change freely. The
        // dictionary is expected as one list in its own order, joined by a comma and a space.
        QVERIFY(system.contains(QStringLiteral("line break")));
        QVERIFY(system.contains(QStringLiteral("Murmex, PipeWire")));
        QVERIFY(system.contains(QStringLiteral("filler words")));
    }

    void silent_service_leaves_the_text_unpolished_by_the_deadline()
    {
        _service.chat.answer = FakeChatCompletions::Answer::silent;
        PolishRequest made = request(QStringLiteral("hello there"));
        // Short enough to keep the test quick and far below the 20 seconds run() waits, so it is
        // the step's own deadline that ends the run.
        made.deadline = 1500ms;
        const auto result = run(made);
        QVERIFY(result);
        QVERIFY(!result->used);
        QCOMPARE(result->text(), QStringLiteral("hello there"));
        QCOMPARE(result->notice, QStringLiteral("Polish took too long; the text is unpolished."));
        // Exactly one request: running into the deadline does not lead to a second try.
        QCOMPARE(_service.chat.requests, 1);
    }

    void cancelled_polish_gives_the_text_back_at_once()
    {
        // Given a service that never answers and a dictation cancelled while it is being polished,
        _service.chat.answer = FakeChatCompletions::Answer::silent;
        PolishRequest made = request(QStringLiteral("hello there"));
        // Longer than the 20 seconds waited below, so a result within that time can only come from
        // the cancel and not from the deadline.
        made.deadline = 60s;
        // Shared between the test and the request: the test raises the flag while the worker is
        // busy with its own copy of the pointer.
        const auto cancelled = std::make_shared<std::atomic<bool>>(false);
        made.cancelled = cancelled;
        std::optional<PolishResult> result;
        // Called directly because run() returns only once there is a result, which would leave no
        // moment to cancel in between.
        murmex::speech::polish_in_background(this, made, [&](PolishResult done) { result = done; });
        // Waits until the request has reached the service, so the cancel meets a call in progress
        // and not one that has yet to start.
        QTRY_COMPARE(_service.chat.requests, 1);
        *cancelled = true;
        // then the unpolished text comes back without a notice, long before the deadline.
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 20000);
        QVERIFY(!result->used);
        QCOMPARE(result->text(), QStringLiteral("hello there"));
        QVERIFY(result->notice.isEmpty());
    }

    void refused_replies_leave_the_text_unpolished_data()
    {
        // The style travels as an int because Polish has no meta type declared here; the test
        // casts it back.
        QTest::addColumn<int>("style");
        QTest::addColumn<FakeChatCompletions::Answer>("answer");
        QTest::addColumn<QString>("dictation");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("fail_message");
        using A = FakeChatCompletions::Answer;
        // Holds both dictionary terms, so a row can break one of them on purpose or keep both and
        // fail for another reason.
        const QString sentence = QStringLiteral("we should meet on Tuesday at ten to plan the Murmex release and the "
                                                "PipeWire work");
        // Wraps the reason in the sentence that the notices share, so "returned nothing" becomes
        // "Polish returned nothing; the text is unpolished." The last row has a different service
        // message and is therefore written out.
        const auto row = [](const char *name, Polish style, A answer, const QString &dictation, const QString &reply,
                            const QString &why) {
            QTest::newRow(name) << int(style) << answer << dictation << reply
                                << QStringLiteral("Polish %1; the text is unpolished.").arg(why)
                                << "Service unavailable";
        };
        // The reply text equals the dictation, which leaves the cut as the only ground for
        // refusal.
        row("cut short", Polish::clean, A::truncate, sentence, sentence, "reply was cut short");
        // 8 characters against 81. The reply also lacks both dictionary terms, but the notice
        // names the length, so that reason takes precedence.
        row("too short", Polish::clean, A::reply, sentence, "Meeting.", "reply was far shorter than the dictation");
        row("too long", Polish::message, A::reply, sentence, sentence.repeated(3),
            "reply was far longer than the dictation");
        // Blanks and a line break alone count as an empty reply.
        row("empty", Polish::email, A::reply, sentence, " \n ", "returned nothing");
        // Only the case differs, so terms are compared with case.
        row("dictionary term changed", Polish::clean, A::reply, sentence,
            QString(sentence).replace("PipeWire", "pipewire"), "reply changed \"PipeWire\"");
        // The lengths are close and no dictionary term occurs, so the missing line break alone
        // decides.
        row("line break lost", Polish::clean, A::reply, "first line\nsecond line", "First line, second line.",
            "reply lost line breaks");
        row("service fails", Polish::clean, A::fail, sentence, sentence,
            "failed (API error [503]: Service unavailable)");
        // A service that echoes what it was sent never puts the key into the notice.
        QTest::newRow("service echoes the key")
            << int(Polish::clean) << A::fail << sentence << sentence
            << "Polish failed (API error [503]: Bearer *** is over its limit); the text is unpolished."
            << "Bearer test-key is over its limit";
    }

    void refused_replies_leave_the_text_unpolished()
    {
        QFETCH(int, style);
        QFETCH(FakeChatCompletions::Answer, answer);
        QFETCH(QString, dictation);
        QFETCH(QString, reply);
        QFETCH(QString, notice);
        QFETCH(QString, fail_message);
        _service.chat.answer = answer;
        _service.chat.reply_text = reply;
        _service.chat.fail_message = fail_message;
        const auto result = run(request(dictation, Polish(style)));
        QVERIFY(result);
        QVERIFY(!result->used);
        QCOMPARE(result->text(), dictation);
        QCOMPARE(result->notice, notice);
        // Checked in every row, not only where the service echoes the key.
        QVERIFY(!result->notice.contains(_service.api_key));
    }

    void nothing_is_asked_when_polish_is_off_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("notice");
        QTest::newRow("off") << int(Polish::off) << "hello"
                             << "";
        // Two blanks count as no dictation: no request, no notice, and the blanks come back
        // unchanged.
        QTest::newRow("nothing dictated") << int(Polish::clean) << "  "
                                          << "";
        // request() sets no custom prompt, so this style has no task to give the model. Unlike the
        // two rows above, this one is told to the user.
        QTest::newRow("custom without instruction") << int(Polish::custom) << "hello"
                                                    << "Polish has no custom instruction; the text is unpolished.";
    }

    void nothing_is_asked_when_polish_is_off()
    {
        QFETCH(int, style);
        QFETCH(QString, text);
        QFETCH(QString, notice);
        const auto result = run(request(text, Polish(style)));
        QVERIFY(result);
        QCOMPARE(result->text(), text);
        QCOMPARE(result->notice, notice);
        // Zero can be expected because init() resets the count before each row.
        QCOMPARE(_service.chat.requests, 0);
    }

    void custom_instruction_is_the_task()
    {
        PolishRequest made = request(QStringLiteral("hello there"), Polish::custom);
        made.custom_prompt = QStringLiteral("  Write it in the style of a pirate.  ");
        const auto result = run(made);
        QVERIFY(result && result->used);
        const QString system
            = QString::fromStdString(_service.chat.last_request["messages"][0]["content"].get<std::string>());
        // The line break right after the full stop shows that the instruction was trimmed; its two
        // trailing blanks would otherwise stand in between.
        QVERIFY(system.contains(QStringLiteral("Write it in the style of a pirate.\n")));
    }
};

// Runs the tests under QCoreApplication: there is an event loop for sockets and posted results,
// but no display is needed.
QTEST_GUILESS_MAIN(TestPolisher)
#include "test_polisher.moc"
