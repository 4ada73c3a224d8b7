/*
 * Checks the client that sends a finished recording in one HTTP request, against a fake service
 * living on the test's own thread. A call to the client only returns when that fake has answered,
 * so the client has to keep events running while it waits, and the fake's recorded request can be
 * read right afterwards. initTestCase() starts the fake and copies one recording for all tests;
 * init() resets the answer before each test or row. Most tests then script an answer, make one
 * call, and compare the returned text or the error message with what the fake received.
 */
#include "audio/wav_file.h"
#include "fakes/fake_speech_models.h"
#include "fakes/fake_speech_service.h"
#include "speech/transcriber.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <nlohmann/json.hpp>
#include <thread>

using murmex::fakes::FakeSpeechService;
using murmex::speech::ModelChoice;
using murmex::speech::RequestControl;
using murmex::speech::TranscriptionClient;
using murmex::speech::TranscriptionError;
using namespace std::chrono_literals;

class TestTranscriber : public QObject
{
    Q_OBJECT

    FakeSpeechService _service;
    QTemporaryDir _dir;
    QString _wav;

    // Turns the expected failure into text that can be compared. If nothing is thrown, the
    // placeholder makes the comparison fail with a readable value; exceptions of other types pass
    // through and fail the test.
    QString error_of(const std::function<void()> &call)
    {
        try {
            call();
        } catch (const TranscriptionError &error) {
            return error.message();
        }
        return QStringLiteral("<no TranscriptionError>");
    }

private slots:
    // Runs once. If it fails, Qt Test skips the tests, as none of them can work without the
    // service and the recording.
    void initTestCase()
    {
        QVERIFY(_service.listen());
        // The slash at the end is deliberate: a base address with or without one has to lead to
        // the same request paths. The test for an unreachable service later sets it without.
        qputenv("MURMEX_SPEECH_API_URL", (_service.url() + "/").toUtf8());
        _wav = _dir.filePath(QStringLiteral("voxtral_test.wav"));
        QVERIFY(QFile::copy(qEnvironmentVariable("MURMEX_TEST_DATA") + "/speech_hello.wav", _wav));
    }

    // Runs before every test and data row. A test that changes a field of the fake not listed here
    // has to put it back itself if later tests depend on it.
    void init()
    {
        _service.rest_status = 200;
        _service.rest_body.clear();
        _service.drip_ms = 0;
        _service.answer_delay_ms = 0;
        // The white space around the text has to be gone from the result, so tests using this
        // default also check the trimming.
        _service.transcription_text = QStringLiteral(" \n Hello there. \n");
    }

    // return_language is sent only when no language is given, since the service is then asked
    // which one it heard. An empty prompt leaves its part out. The file is last in every row.
    void sends_parts_in_order_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("neither") << ""
                                 << "" << QStringList { "model", "return_language", "file" };
        QTest::newRow("language") << "fr"
                                  << "" << QStringList { "model", "language", "file" };
        QTest::newRow("prompt") << ""
                                << "Voxtral, Murmex" << QStringList { "model", "prompt", "return_language", "file" };
        // The umlaut and the sharp s show that the prompt travels as UTF-8.
        QTest::newRow("both") << "de"
                              << "Grüße" << QStringList { "model", "language", "prompt", "file" };
    }

    void sends_parts_in_order()
    {
        QFETCH(QString, language);
        QFETCH(QString, prompt);
        QFETCH(QStringList, names);

        const QString text = TranscriptionClient("test-key").transcribe(_wav, language, prompt);

        QCOMPARE(text, QStringLiteral("Hello there."));
        QCOMPARE(_service.rest_authorization, QByteArray("Bearer test-key"));
        QStringList sent;
        // The names are gathered in the order of arrival and compared as one list at the end,
        // which also catches a missing, extra or repeated part.
        for (const auto &part : _service.rest_parts) {
            sent << QString::fromUtf8(part.name);
            if (part.name == "file") {
                QCOMPARE(part.file_name, QByteArray("voxtral_test.wav"));
                QCOMPARE(part.content_type, QByteArray("audio/wav"));
                QFile file(_wav);
                QVERIFY(file.open(QIODevice::ReadOnly));
                // The recording has to arrive byte for byte as it is on disk.
                QCOMPARE(part.body, file.readAll());
            } else {
                // Only the file carries a content type; the text fields must go without one.
                QVERIFY2(!part.has_content_type, part.name);
                // The client was built without a model, so this is the default id. Any name not
                // listed falls through to the prompt, and a truly unknown one is caught by the
                // list of names.
                const QString expected = part.name == "model" ? QStringLiteral("voxtral-mini-transcribe-3")
                    : part.name == "language"                 ? language
                    : part.name == "return_language"          ? QStringLiteral("true")
                                                              : prompt;
                QCOMPARE(QString::fromUtf8(part.body), expected);
            }
        }
        QCOMPARE(sent, names);
    }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::newRow("trimmed") << QByteArray(R"({"model":"m","text":"\n\t Hi. \n","language":null})") << "Hi.";
        // A missing text member counts as an empty transcript, not as an error.
        QTest::newRow("empty object") << QByteArray("{}") << "";
    }

    void answers()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        _service.rest_body = body;
        QCOMPARE(TranscriptionClient("test-key").transcribe(_wav), text);
    }

    void a_200_that_is_not_json_gives_a_fixed_message_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("html") << QByteArray("<html>ok</html>");
        // A plain literal: a raw string with an odd number of quotes in it hides the functions after it from moc.
        QTest::newRow("cut-off transcript") << QByteArray("{\"text\":\"my private words");
        // The brackets balance, so this is well-formed JSON, but a parser that calls itself for
        // each level could run out of stack. It has to end in the same message as the broken
        // answers.
        QTest::newRow("nested 200,000 deep")
            << QByteArray(R"({"text":)" + QByteArray(200000, '[') + QByteArray(200000, ']') + "}");
    }

    // A parser's message quotes the body, and so the transcript; the user sees a fixed text instead.
    void a_200_that_is_not_json_gives_a_fixed_message()
    {
        QFETCH(QByteArray, body);
        _service.rest_body = body;
        QCOMPARE(error_of([&] { TranscriptionClient("test-key").transcribe(_wav); }),
                 QStringLiteral("The speech service sent an answer that could not be read."));
    }

    // Covers how a user's word list is cleaned. Terms are trimmed, empty and repeated ones are
    // dropped, and the first occurrence keeps its place; what remains then depends on what the
    // model can take.
    void dictionary_goes_as_context_bias_parts_data()
    {
        QStringList terms { "Voxtral", " Murmex ", "Acme Cloud, Pro", "a,b", "Voxtral", "", "Zürich" };
        for (int i = 0; i < 150; ++i)
            terms << QStringLiteral("w%1").arg(i);
        QTest::addColumn<QString>("model");
        QTest::addColumn<QStringList>("terms");
        QTest::addColumn<QStringList>("expected");
        // The 7 leading terms come down to 5: " Murmex " loses its spaces, and the second
        // "Voxtral" and the empty entry go. Phrases and commas stay, and with the 150 numbered
        // words the list has 155 terms.
        QStringList whole { "Voxtral", "Murmex", "Acme Cloud, Pro", "a,b", "Zürich" };
        // Terms containing a space or a comma are left out as well, so 3 remain. The first 97
        // numbered words, w0 to w96, fill the list up to 100.
        QStringList words { "Voxtral", "Murmex", "Zürich" };
        for (int i = 0; i < 150; ++i) {
            whole << QStringLiteral("w%1").arg(i);
            if (i < 97)
                words << QStringLiteral("w%1").arg(i);
        }
        QTest::newRow("Voxtral 3 takes phrases, no cap") << "voxtral-mini-2507" << terms << whole;
        QTest::newRow("Advanced, Voxtral 3") << "voxtral-small-2507" << terms << whole;
        QTest::newRow("older id: one word each, 100 at most") << "voxtral-mini-2602" << terms << words;
    }

    void dictionary_goes_as_context_bias_parts()
    {
        QFETCH(QString, model);
        QFETCH(QStringList, terms);
        QFETCH(QStringList, expected);

        TranscriptionClient("test-key", model)
            .transcribe(_wav, QStringLiteral("en"), QStringLiteral("Prefer these terms exactly: Voxtral"), terms);

        // Every term is a part of its own. A comma inside a term therefore separates nothing.
        QCOMPARE(_service.rest_context_bias, expected);
        QStringList names;
        // Only neighbours with the same name are merged, so 155 context_bias parts become one
        // entry. A group split in two would still show up twice.
        for (const auto &part : _service.rest_parts)
            if (names.isEmpty() || names.back() != QString::fromUtf8(part.name))
                names << QString::fromUtf8(part.name);
        QCOMPARE(names, (QStringList { "model", "language", "prompt", "context_bias", "file" }));
    }

    // The window is shared with the audio: a dictionary too large for it loses its tail, which one event reports.
    void a_dictionary_beyond_the_window_loses_its_tail()
    {
        QStringList terms;
        // 40000 different terms, so that none is removed as a duplicate and the size alone decides
        // what is dropped.
        for (int i = 0; i < 40000; ++i)
            terms << QStringLiteral("term number %1").arg(i);

        // transcribe() returns just the text; the notices come only with transcribe_result().
        const auto result = TranscriptionClient("test-key").transcribe_result(_wav, QStringLiteral("en"), {}, terms);

        // The exact cut depends on how the size is estimated, so the test only asks for a
        // substantial part that is smaller than the whole.
        QVERIFY(_service.rest_context_bias.size() > 1000);
        QVERIFY(_service.rest_context_bias.size() < terms.size());
        // What was sent must equal the head of the list: same order and no gaps, so that the terms
        // at the top are the ones kept.
        QCOMPARE(_service.rest_context_bias, terms.mid(0, _service.rest_context_bias.size()));
        QCOMPARE(result.notices.size(), 1);
        QCOMPARE(result.notices[0].event_type, QStringLiteral("context_bias_dropped"));
    }

    // A language is reported only if the service detected it. With one pinned by the caller the
    // result leaves it empty and does not repeat the caller's choice.
    void the_heard_language_comes_with_the_result_data()
    {
        QTest::addColumn<QString>("pinned");
        QTest::addColumn<QString>("heard");
        QTest::newRow("detected") << ""
                                  << "fr";
        QTest::newRow("pinned: the service names none") << "de"
                                                        << "";
    }

    void the_heard_language_comes_with_the_result()
    {
        QFETCH(QString, pinned);
        QFETCH(QString, heard);
        _service.detected_language = QStringLiteral("fr");

        const auto result = TranscriptionClient("test-key").transcribe_result(_wav, pinned);

        QCOMPARE(result.text, QStringLiteral("Hello there."));
        QCOMPARE(result.language, heard);
        QVERIFY(result.notices.isEmpty());
    }

    // An account or region without the newest models: the request goes again with the next of the tier, the
    // process keeps to it, and one event tells.
    void a_refused_model_gives_way_to_the_next_of_its_tier_data()
    {
        // stored is the model id in the settings, first the ids requested in order including the
        // refused ones, and settled the id that finally answers. The stored id stands for a tier:
        // "voxtral-mini-2507" is tried only after the two newer ids have been refused.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("refused");
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QString>("settled");
        QTest::newRow("Core") << "voxtral-mini-2507" << QStringList { "voxtral-mini-transcribe-3" }
                              << QStringList { "voxtral-mini-transcribe-3", "voxtral-mini-2602" }
                              << "voxtral-mini-2602";
        QTest::newRow("Core, two refused")
            << "voxtral-mini-2507" << QStringList { "voxtral-mini-transcribe-3", "voxtral-mini-2602" }
            << QStringList { "voxtral-mini-transcribe-3", "voxtral-mini-2602", "voxtral-mini-2507" }
            << "voxtral-mini-2507";
        QTest::newRow("Advanced") << "voxtral-small-2507" << QStringList { "voxtral-small-transcribe-3" }
                                  << QStringList { "voxtral-small-transcribe-3", "voxtral-small-2507" }
                                  << "voxtral-small-2507";
    }

    void a_refused_model_gives_way_to_the_next_of_its_tier()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, refused);
        QFETCH(QStringList, first);
        QFETCH(QString, settled);
        _service.refused_models = refused;
        // The fake appends the model of each request, so the list is emptied to leave only the ids
        // of this row.
        _service.rest_models.clear();
        // Both clients below share this object. It is what carries the model that worked from the
        // first client to the second.
        const auto choice = std::make_shared<ModelChoice>();
        const QStringList dictionary { "Acme Cloud", "Murmex" };

        const auto result = TranscriptionClient("test-key", stored, choice).transcribe_result(_wav, {}, {}, dictionary);
        QCOMPARE(result.text, QStringLiteral("Hello there."));
        QCOMPARE(_service.rest_models, first);
        // The settled models take single words only, so "Acme Cloud" is dropped. This shows that
        // the dictionary is fitted again to the model of each attempt and not sent as prepared for
        // the first one.
        QCOMPARE(_service.rest_context_bias, QStringList { "Murmex" });
        // Dropped terms may lead to notices of their own, so the fallback events are picked out by
        // type.
        QStringList fallbacks;
        for (const auto &notice : result.notices)
            if (notice.event_type == "model_fallback")
                fallbacks << notice.detail;
        // Each refusal gives one event. With two refused, the last reads "voxtral-mini-2602 ->
        // voxtral-mini-2507".
        QCOMPARE(fallbacks.size(), refused.size());
        QCOMPARE(fallbacks.back(), refused.back() + " -> " + settled);

        _service.rest_models.clear();
        const auto again
            = TranscriptionClient("test-key", stored, choice).transcribe_result(_wav, QStringLiteral("en"));
        // A new client with the same choice goes straight to the settled model: one request, no
        // refusal and no second event.
        QCOMPARE(_service.rest_models, QStringList { settled });
        QVERIFY(again.notices.isEmpty());
        // init() does not reset this list, and refused models would change the requests of later
        // tests.
        _service.refused_models.clear();
    }

    // The rows follow the search for a usable text: first message, then error, then the whole
    // body, and for an empty body just the status. An empty or null message counts as missing.
    void error_messages_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("message") << 400
                                 << QByteArray(R"({"object":"error","message":"Invalid model: x","code":"1500"})")
                                 << "API error [400]: Invalid model: x";
        QTest::newRow("empty message, error")
            << 401 << QByteArray(R"({"message":"","error":"Unauthorized"})") << "API error [401]: Unauthorized";
        // An error that is an object is shown as compact JSON.
        QTest::newRow("null message, error object") << 403 << QByteArray(R"({"message":null,"error":{"kind":"auth"}})")
                                                    << R"(API error [403]: {"kind":"auth"})";
        QTest::newRow("neither member") << 422 << QByteArray(R"({"detail":[{"msg":"bad"}]})")
                                        << R"(API error [422]: {"detail":[{"msg":"bad"}]})";
        QTest::newRow("plain text") << 503 << QByteArray("Service Unavailable")
                                    << "API error [503]: Service Unavailable";
        QTest::newRow("not an object") << 500 << QByteArray("[1,2]") << "API error [500]: [1,2]";
        QTest::newRow("empty body") << 502 << QByteArray() << "API error [502]: HTTP 502";
        QTest::newRow("2026 shape")
            << 400
            << QByteArray::fromStdString(murmex::fakes::error_body("Word-level segments are not enabled for this model",
                                                                   "invalid_request_invalid_args", "3051", 400)
                                             .dump())
            << "API error [400]: Word-level segments are not enabled for this model";
        // Several validation errors are joined with "; " into one message.
        QTest::newRow("2026 validation")
            << 422
            << QByteArray::fromStdString(
                   murmex::fakes::validation_body({ "Invalid language alpha2 code", "Field required" }).dump())
            << "API error [422]: Invalid language alpha2 code; Field required";
        // The client's key is masked even when the service quotes it, because this text is shown
        // to the user.
        QTest::newRow("echoed key") << 401 << QByteArray(R"({"message":"Key test-key is not valid"})")
                                    << "API error [401]: Key *** is not valid";
    }

    void error_messages()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        _service.rest_status = status;
        _service.rest_body = body;
        QCOMPARE(error_of([&] { TranscriptionClient("test-key").transcribe(_wav); }), message);
    }

    // Audio and hints beyond the model's window: the message says so and the caller can tell to keep the file.
    void a_recording_too_long_says_so()
    {
        // The status is an ordinary 400. What sets this case apart is the content of the error
        // body, and the service's token counts are replaced by words the user can act on.
        _service.rest_status = 400;
        _service.rest_body = QByteArray::fromStdString(
            murmex::fakes::error_body("Prompt contains 70000 tokens, too large for model with 65536 maximum context "
                                      "length",
                                      "invalid_request_prompt_too_long", "3051", 400)
                .dump());
        try {
            TranscriptionClient("test-key").transcribe(_wav);
            // Reached only if the call returned normally.
            QFAIL("no error");
        } catch (const TranscriptionError &error) {
            QCOMPARE(error.kind(), murmex::speech::FailureKind::recording_too_long);
            QCOMPARE(error.message(),
                     "API error [400]: The recording is too long for the speech service to transcribe in one request.");
        }
    }

    void refuses_before_sending_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        // Data functions run after initTestCase(), so _wav and _dir can be used here.
        QTest::newRow("empty key") << "" << _wav << "No transcription credentials available.";
        const QString missing = _dir.filePath(QStringLiteral("gone.wav"));
        QTest::newRow("missing file") << "test-key" << missing << "Audio file not found: " + missing;
    }

    void refuses_before_sending()
    {
        QFETCH(QString, key);
        QFETCH(QString, path);
        QFETCH(QString, message);
        // The counter is compared before and after, which proves that the refusal came from the
        // client and no request went out.
        const int requests = _service.rest_requests;
        QCOMPARE(error_of([&] { TranscriptionClient(key).transcribe(path); }), message);
        QCOMPARE(_service.rest_requests, requests);
    }

    void unreachable_service_raises_the_network_error()
    {
        // Points at a local port where no service is expected, so the connection is refused at
        // once and no outside network is needed.
        qputenv("MURMEX_SPEECH_API_URL", "http://127.0.0.1:1");
        // Set only by a std::runtime_error that is not a TranscriptionError, because that type is
        // caught first and leaves this false. Callers can thus tell a network failure from an
        // answer of the service. The text must not contain the key either.
        bool network_error = false;
        try {
            TranscriptionClient("secret-key").transcribe(_wav);
        } catch (const TranscriptionError &) {
        } catch (const std::runtime_error &error) {
            network_error = !QString::fromUtf8(error.what()).contains("secret-key");
        }
        // Checking a key reports a network failure as "not valid" and does not throw.
        QCOMPARE(TranscriptionClient("secret-key").validate_key(), false);
        // Restored before the last check, since a failing check returns at once and later tests
        // need the working address.
        qputenv("MURMEX_SPEECH_API_URL", _service.url().toUtf8());
        QVERIFY(network_error);
    }

    // The rows fit 45 s plus a sixth of the recording's length: 600 s give 45 + 100 = 145. For 4 s
    // the sum is 45.67, which becomes 46. A negative length counts as 0.
    void deadline_grows_with_the_recording_data()
    {
        QTest::addColumn<double>("audio_seconds");
        QTest::addColumn<int>("deadline_seconds");
        QTest::newRow("nothing") << 0.0 << 45;
        QTest::newRow("not a length") << -3.0 << 45;
        QTest::newRow("a few words") << 4.0 << 46;
        QTest::newRow("half a minute") << 30.0 << 50;
        QTest::newRow("a minute") << 60.0 << 55;
        QTest::newRow("ten minutes") << 600.0 << 145;
        QTest::newRow("an hour") << 3600.0 << 645;
    }

    void deadline_grows_with_the_recording()
    {
        QFETCH(double, audio_seconds);
        QFETCH(int, deadline_seconds);
        QCOMPARE(murmex::speech::transcription_deadline(audio_seconds).count(), deadline_seconds);
    }

    void recording_length_comes_from_the_file_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<double>("seconds");
        // 32000 frames at 16000 Hz are 2 s, and 32000 frames of one 16-bit channel take the 64000
        // bytes that follow the header.
        QTest::newRow("16 kHz mono") << murmex::audio::wav_header(32000, 1, 16000) + QByteArray(64000, '\0') << 2.0;
        // Channels must not count twice: 96000 bytes are 24000 frames of 2 channels with 2 bytes
        // each, and 24000 / 48000 gives 0.5 s.
        QTest::newRow("48 kHz stereo") << murmex::audio::wav_header(24000, 2, 48000) + QByteArray(96000, '\0') << 0.5;
        // Without a header the recorder's own format is the best guess.
        QTest::newRow("no header") << QByteArray(96000, 'x') << 3.0;
    }

    void recording_length_comes_from_the_file()
    {
        QFETCH(QByteArray, content);
        QFETCH(double, seconds);
        const QString path = _dir.filePath(QStringLiteral("voxtral_length.wav"));
        QFile file(path);
        // The rows reuse one path, so the content of the previous row has to be cut off.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        // Closing writes out what is still buffered; the length is measured from the file on disk.
        file.close();
        QCOMPARE(murmex::speech::wav_duration_seconds(path), seconds);
        // A file that is not there has length 0 and raises nothing, which leads to the shortest
        // deadline of 45 s.
        QCOMPARE(murmex::speech::wav_duration_seconds(_dir.filePath(QStringLiteral("gone.wav"))), 0.0);
    }

    // Given a service that thinks longer than the upload may go without progress, when a short recording is
    // transcribed, then the answer is still waited for: the wait for it grows with the recording instead.
    void slow_answer_is_not_taken_for_a_stalled_upload()
    {
        // The answer takes three times the stall limit of 500 ms set below. If that limit also
        // covered the wait after the upload, the call would fail here.
        _service.answer_delay_ms = 1500;
        _service.transcription_text = QStringLiteral("Worth the wait.");
        RequestControl control;
        control.stall_limit = 500ms;
        QString text;
        try {
            text = TranscriptionClient("test-key").transcribe(_wav, {}, {}, {}, control);
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
        QCOMPARE(text, QString("Worth the wait."));
    }

    void a_request_ends_early_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("plain_thread");
        QTest::newRow("deadline") << "deadline" << false;
        QTest::newRow("cancel") << "cancel" << false;
        // The Batch worker is a thread that Qt did not start.
        QTest::newRow("deadline, plain thread") << "deadline" << true;
        QTest::newRow("cancel, plain thread") << "cancel" << true;
    }

    // Given a service that answers 200 and then sends its body a byte at a time, so that no single wait runs out,
    // when the whole request passes its deadline or is cancelled, then it ends with a message for the user.
    void a_request_ends_early()
    {
        QFETCH(QString, ending);
        QFETCH(bool, plain_thread);
        // At 100 ms a byte, the 12 bytes of "Hello there." alone take 1.2 s. That is longer than
        // both the 1 s deadline and the 300 ms until the cancel, yet bytes keep coming all the
        // time.
        _service.drip_ms = 100;
        std::atomic<bool> cancelled { false };
        RequestControl control;
        if (ending == "deadline") {
            control.deadline = 1s;
        } else {
            // The request keeps only a pointer to the flag, so the flag has to live until the call
            // has returned.
            control.cancelled = &cancelled;
            // The timer fires on this thread. When the call runs here too, that works only because
            // the client keeps the event loop going while it waits.
            QTimer::singleShot(300, [&cancelled] { cancelled = true; });
        }
        const auto call = [&] { TranscriptionClient("test-key").transcribe(_wav, {}, {}, {}, control); };
        QString error;
        if (plain_thread) {
            std::atomic<bool> done { false };
            // The worker stores the error before it sets done, and this thread reads it only after
            // the join, so the plain QString needs no lock.
            std::thread worker([&] {
                error = error_of(call);
                done = true;
            });
            // This thread keeps serving the fake service meanwhile.
            QTRY_VERIFY_WITH_TIMEOUT(done.load(), 60000);
            worker.join();
        } else {
            error = error_of(call);
        }
        // The deadline of the request appears in the message, while a cancel has one fixed text.
        // The thread the call came from must make no difference.
        QCOMPARE(error,
                 ending == "deadline"
                     ? QStringLiteral("Speech service timeout: the transcript did not arrive within 1 s.")
                     : murmex::speech::CANCELLED_MESSAGE);
    }

    void validate_key_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("valid");
        QTest::newRow("accepted") << "test-key" << true;
        // Here the service answers and turns the key down. An unreachable service gives the same
        // false, so the result alone does not tell the two apart.
        QTest::newRow("refused") << "wrong-key" << false;
    }

    void validate_key()
    {
        QFETCH(QString, key);
        QFETCH(bool, valid);
        QCOMPARE(TranscriptionClient(key).validate_key(), valid);
    }

    void cleanup_temp_deletes_only_what_exists()
    {
        const QString path = _dir.filePath(QStringLiteral("voxtral_cleanup.wav"));
        // Works on a copy, because the shared recording is needed by other tests.
        QVERIFY(QFile::copy(_wav, path));
        murmex::speech::cleanup_temp(path);
        QVERIFY(!QFile::exists(path));
        // Deleting a file that is already gone, or passing an empty path, has to do nothing and
        // raise nothing, so callers can clean up without checking first.
        murmex::speech::cleanup_temp(path);
        murmex::speech::cleanup_temp(QString());
        QVERIFY(QFile::exists(_wav));
    }
};

QTEST_GUILESS_MAIN(TestTranscriber)
#include "test_transcriber.moc"
