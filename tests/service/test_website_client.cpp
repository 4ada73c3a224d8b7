/*
 * Runs the website client against a local fake HTTP service and checks how it reads answers,
 * reports failures, builds requests and settles its base address. A test first gives the service
 * an answer for a path, then calls the client with the service's address, and compares the
 * returned configuration, the error or the recorded request. The address tests call their helpers
 * without sending a request. The last test makes the same configuration call from a background
 * thread and needs a running event loop to receive the result.
 */
#include "fakes/fake_web_service.h"
#include "service/background.h"
#include "service/http_exchange.h"
#include "service/website_client.h"
#include "service_test_support.h"

#include <QTcpServer>
#include <optional>

using namespace murmex::service;
using murmex::fakes::FakeAnswer;
using murmex::fakes::FakeWebService;
using murmex::service::testing::parse;
using murmex::service::testing::subset;

namespace
{

// The keys are the result's member names, not the camelCase names of the service's answer, so rows
// write the body in one style and the expected values in the other. A new configuration member has
// to be added here before a row can check it.
Json as_json(const RuntimeConfig &config)
{
    return { { "channel", config.channel.toStdString() },
             { "platform", config.platform.toStdString() },
             { "in_rollout", config.in_rollout },
             { "rollout_percent", config.rollout_percent },
             { "feature_flags", config.feature_flags },
             { "live_retry_limit", config.live_retry_limit },
             { "command_set_version", config.command_set_version.toStdString() },
             { "silence_trim_enabled", config.silence_trim_enabled },
             { "endpointing_mode", config.endpointing_mode.toStdString() } };
}

FakeAnswer answer(int status, const QByteArray &body, const QByteArray &content_type = "application/json")
{
    FakeAnswer result;
    result.status = status;
    result.body = body;
    result.content_type = content_type;
    return result;
}

} // namespace

class TestWebsiteClient : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeWebService> _service;

private slots:
    // Qt Test calls this before every data row and cleanup() after it, so answers and recorded
    // requests do not carry over. The check for exactly one received request depends on that.
    void init()
    {
        _service = std::make_unique<FakeWebService>();
        QVERIFY(_service->start());
    }

    void cleanup() { _service.reset(); }

    // The expected column needs to list just the members a row is about. The first row lists all
    // nine, and its platform is "windows" although the request says "linux", so defaults do not
    // come from the request.
    void runtime_config_fields_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("empty object gives every default")
            << QByteArray("{}")
            << QByteArray(R"({"channel": "stable", "platform": "windows", "in_rollout": true, "rollout_percent": 100,
                "feature_flags": {}, "live_retry_limit": 2, "command_set_version": "v1",
                "silence_trim_enabled": true, "endpointing_mode": "adaptive"})");
        // The command set version is trimmed but keeps its capital letter, unlike the channel,
        // platform and endpointing mode. Members with unknown names are ignored.
        QTest::newRow("full answer is trimmed and lower-cased")
            << QByteArray(R"({"channel": " Beta ", "platform": "LINUX", "inRollout": true, "rolloutPercent": 35,
                "featureFlags": {"voiceCommands": false, "extra": [1]}, "unknown": 1,
                "runtime": {"liveRetryLimit": 7, "commandSetVersion": " V2 ", "silenceTrimEnabled": false,
                "endpointingMode": " Latency "}})")
            << QByteArray(R"({"channel": "beta", "platform": "linux", "in_rollout": true, "rollout_percent": 35,
                "feature_flags": {"voiceCommands": false, "extra": [1]}, "live_retry_limit": 7,
                "command_set_version": "V2", "silence_trim_enabled": false, "endpointing_mode": "latency"})");
        QTest::newRow("null flags are false, absent ones true")
            << QByteArray(R"({"inRollout": null, "runtime": {"silenceTrimEnabled": null}})")
            << QByteArray(R"({"in_rollout": false, "silence_trim_enabled": false})");
        // The text "false" is not empty and so counts as true, while an empty array counts as
        // false.
        QTest::newRow("flags by truth value")
            << QByteArray(R"({"inRollout": "false", "runtime": {"silenceTrimEnabled": []}})")
            << QByteArray(R"({"in_rollout": true, "silence_trim_enabled": false})");
        // Zero is treated like a missing value, so a percentage of 0 comes back as 100 and a retry
        // limit of 0 as 2.
        QTest::newRow("zero reads as the default")
            << QByteArray(R"({"rolloutPercent": 0, "runtime": {"liveRetryLimit": 0}})")
            << QByteArray(R"({"rollout_percent": 100, "live_retry_limit": 2})");
        // Fractions are cut off, not rounded: 25.9 gives 25. Text made of digits is accepted as a
        // number.
        QTest::newRow("whole numbers from digits and fractions, unbounded")
            << QByteArray(R"({"rolloutPercent": "40", "runtime": {"liveRetryLimit": 25.9}})")
            << QByteArray(R"({"rollout_percent": 40, "live_retry_limit": 25})");
        // With "runtime" given as a string, the members normally nested in it take their defaults
        // and no error is raised.
        QTest::newRow("containers of the wrong kind are empty")
            << QByteArray(R"({"featureFlags": ["voiceCommands"], "runtime": "fast"})")
            << QByteArray(R"({"feature_flags": {}, "live_retry_limit": 2, "endpointing_mode": "adaptive"})");
        // Three spaces are not empty, so no default is used and trimming then leaves an empty
        // channel. The value false does count as empty and gives the default platform.
        QTest::newRow("default chosen before trimming")
            << QByteArray(R"({"channel": "   ", "platform": false, "runtime": {"endpointingMode": ""}})")
            << QByteArray(R"({"channel": "", "platform": "windows", "endpointing_mode": "adaptive"})");
    }

    void runtime_config_fields()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, expected);
        _service->set_answer("/api/runtime-config", answer(200, body));
        const Json wanted = parse(expected);
        // The result is cut down to the members named in the row, so unlisted ones cannot make it
        // fail.
        COMPARE_JSON(subset(as_json(get_runtime_config("stable", "linux", "dev", _service->base_url())), wanted),
                     wanted);
    }

    // The three messages mark three stages: a bad status, a body that is not usable JSON, and JSON
    // that is not an object.
    void runtime_config_failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        const QString unable = "Unable to load runtime configuration right now.";
        // The body would be a valid configuration, which shows that the status decides first.
        QTest::newRow("503 whatever the body") << 503 << QByteArray(R"({"channel": "beta"})") << unable;
        QTest::newRow("404") << 404 << QByteArray() << unable;
        QTest::newRow("HTML with 200") << 200 << QByteArray("<html><body>Hello</body></html>")
                                       << "Runtime configuration response is invalid.";
        QTest::newRow("empty body") << 200 << QByteArray() << "Runtime configuration response is invalid.";
        QTest::newRow("array") << 200 << QByteArray("[]") << "Runtime configuration payload is unexpected.";
        QTest::newRow("string") << 200 << QByteArray(R"("ok")") << "Runtime configuration payload is unexpected.";
        // Brackets balance, so this is well-formed JSON. It must end in an ordinary error, since
        // code that recursed once per level could run out of stack.
        QTest::newRow("flags nested 200,000 deep")
            << 200
            << QByteArray(R"({"inRollout": true, "featureFlags": {"a": )" + QByteArray(200000, '[')
                          + QByteArray(200000, ']') + "}}")
            << "Runtime configuration response is invalid.";
    }

    void runtime_config_failures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        // Every row is sent as text/html, yet "[]" still gets as far as the check for an object,
        // so the content type does not decide the outcome.
        _service->set_answer("/api/runtime-config", answer(status, body, "text/html"));
        try {
            get_runtime_config("stable", "linux", "", _service->base_url());
            // Without this line a call that wrongly succeeded would let the test pass.
            QFAIL("no error raised");
        } catch (const WebsiteAPIError &error) {
            QCOMPARE(QString::fromUtf8(error.what()), message);
        }
    }

    // These values are present and not empty, so they neither fall back to a default nor give one
    // of the user messages; they raise a different exception type.
    void members_of_the_wrong_type_fail_with_a_conversion_error_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("percent is a word") << QByteArray(R"({"rolloutPercent": "many"})");
        // Text is read as a number only if it consists of plain digits, so a sign in front is
        // refused, whether minus or plus.
        QTest::newRow("percent with a minus sign") << QByteArray(R"({"rolloutPercent": "-5"})");
        QTest::newRow("retry limit with a plus sign") << QByteArray(R"({"runtime": {"liveRetryLimit": "+3"}})");
        // Unicode counts these characters as decimal digits, but only ASCII digits are accepted.
        QTest::newRow("percent in other digits") << QByteArray("{\"rolloutPercent\": \"\u0664\u0660\"}");
        // The value does not fit in 64 bits and must raise an error, not be clamped or wrapped.
        QTest::newRow("percent beyond range") << QByteArray(R"({"rolloutPercent": "99999999999999999999"})");
        QTest::newRow("channel is a number") << QByteArray(R"({"channel": 5})");
        QTest::newRow("mode is an object") << QByteArray(R"({"runtime": {"endpointingMode": {"a": 1}}})");
    }

    void members_of_the_wrong_type_fail_with_a_conversion_error()
    {
        QFETCH(QByteArray, body);
        _service->set_answer("/api/runtime-config", answer(200, body));
        QVERIFY_THROWS_EXCEPTION(ResponseConversionError,
                                 get_runtime_config("stable", "linux", "", _service->base_url()));
    }

    // The arguments are the channel, the platform and the device id, in the order
    // get_runtime_config takes them.
    void request_carries_the_query_in_order_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("query");
        QTest::newRow("trimmed and lower-cased")
            << QStringList { " Beta ", " LINUX ", " 0a1b " } << QByteArray("channel=beta&platform=linux&deviceId=0a1b");
        // Here trimming comes before the default, so a single space becomes "windows". In the
        // service's answer the order is reversed and spaces end up as an empty string.
        QTest::newRow("empty words take defaults, id still sent")
            << QStringList { "", " ", "" } << QByteArray("channel=stable&platform=windows&deviceId=");
        // A space becomes "+", so a real plus sign must be sent as %2B; the accented letter is
        // sent as its two UTF-8 bytes.
        QTest::newRow("form-encoded") << QStringList { "a b+c&d=é", "mac", "x" }
                                      << QByteArray("channel=a+b%2Bc%26d%3D%C3%A9&platform=mac&deviceId=x");
    }

    void request_carries_the_query_in_order()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, query);
        _service->set_answer("/api/runtime-config", answer(200, "{}"));
        // The added slashes and space must be removed from the base address, or they would show up
        // in the path compared below.
        get_runtime_config(arguments[0], arguments[1], arguments[2], _service->base_url() + "// ");
        // Guards front() against an empty list and also shows that the call sent a single request.
        QCOMPARE(_service->received().size(), 1);
        const auto request = _service->received().front();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path, QString("/api/runtime-config"));
        QCOMPARE(request.raw_query, query);
        QVERIFY(request.body.isEmpty());
    }

    void redirects_are_followed()
    {
        FakeAnswer moved = answer(302, {});
        // The target has no host, so it has to be resolved against the address of the first
        // request. The channel "beta" can come only from the second answer.
        moved.headers = { { "Location", "/v2/runtime-config" } };
        _service->set_answer("/api/runtime-config", moved);
        _service->set_answer("/v2/runtime-config", answer(200, R"({"channel": "beta"})"));
        QCOMPARE(get_runtime_config("stable", "linux", "", _service->base_url()).channel, QString("beta"));
    }

    // The first two rows use a bare socket and the other three use the fake service with different
    // ways of delivering the answer.
    void unreachable_or_silent_service_gives_the_user_message_data()
    {
        QTest::addColumn<QString>("service");
        QTest::newRow("nothing listens") << "closed";
        QTest::newRow("listens, never accepts") << "backlog";
        QTest::newRow("accepts, never answers") << "never";
        QTest::newRow("drips bytes") << "drip";
        QTest::newRow("answer over 1 MiB") << "huge";
    }

    // Whatever the service does, the call ends with the user's message within its deadline.
    void unreachable_or_silent_service_gives_the_user_message()
    {
        QFETCH(QString, service);
        // A listening socket that never accepts: the connection opens, the answer never comes.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        // The port is chosen by the system and must be read before the socket may be closed,
        // because the "closed" row needs the number of a port nobody listens on any more.
        QString address = QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort());
        if (service == "closed")
            silent.close();
        // Valid JSON once whole: leading white space, then an object.
        const QByteArray padded = QByteArray(MAX_JSON_ANSWER + 16, ' ') + "{}";
        FakeAnswer stalled = answer(200, padded);
        stalled.delivery = service == "never" ? murmex::fakes::Delivery::never
            : service == "drip"               ? murmex::fakes::Delivery::drip
                                              : murmex::fakes::Delivery::whole;
        // Bytes that keep arriving would keep resetting a timeout on silence, so this row can end
        // in time only through a limit on the whole call.
        stalled.drip_interval_ms = 50;
        // The other two rows keep the address of the bare socket.
        if (service == "never" || service == "drip" || service == "huge") {
            _service->set_answer("/api/runtime-config", stalled);
            address = _service->base_url();
        }
        try {
            get_runtime_config("stable", "linux", "", address);
            QFAIL("no error raised");
        } catch (const WebsiteAPIError &error) {
            QCOMPARE(QString::fromUtf8(error.what()), QString("Unable to load runtime configuration right now."));
        }
    }

    void base_url_normalisation_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("expected");
        QTest::newRow("absent") << QString() << DEFAULT_WEBSITE_URL;
        QTest::newRow("trailing slashes and spaces") << " https://example.test/// "
                                                     << "https://example.test";
        QTest::newRow("keeps a path") << "https://example.test/base/"
                                      << "https://example.test/base";
        // Nothing is left after trimming, which is treated the same as no address at all.
        QTest::newRow("only slashes") << "///" << DEFAULT_WEBSITE_URL;
        QTest::newRow("only spaces") << "   " << DEFAULT_WEBSITE_URL;
    }

    void base_url_normalisation()
    {
        QFETCH(QString, given);
        QFETCH(QString, expected);
        QCOMPARE(_normalize_base_url(given), expected);
    }

    // A null QVariant means the variable is not set, while QVariant("") sets it to an empty value;
    // the rows rely on that difference.
    void base_url_from_the_environment_data()
    {
        QTest::addColumn<QVariant>("murmex");
        QTest::addColumn<QVariant>("tarvel");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first variable wins")
            << QVariant("https://a.test") << QVariant("https://b.test") << "https://a.test";
        QTest::newRow("empty first gives the second") << QVariant("") << QVariant("https://b.test") << "https://b.test";
        // The two variables differ: an empty first one is passed over, but an empty second one is
        // returned as it is and the built-in address is not used.
        QTest::newRow("empty second is taken too") << QVariant() << QVariant("") << "";
        QTest::newRow("neither gives the built-in address") << QVariant() << QVariant() << MURMEX_BUILTIN_WEBSITE_URL;
    }

    void base_url_from_the_environment()
    {
        QFETCH(QVariant, murmex);
        QFETCH(QVariant, tarvel);
        QFETCH(QString, expected);
        const auto apply = [](const char *name, const QVariant &value) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value.toString().toUtf8());
        };
        apply("MURMEX_WEBSITE_URL", murmex);
        apply("TARVEL_WEBSITE_URL", tarvel);
        const QString resolved = _resolve_website_url();
        // Both variables are cleared before the comparison because a failing QCOMPARE returns at
        // once and would leave them set for later tests.
        qunsetenv("MURMEX_WEBSITE_URL");
        qunsetenv("TARVEL_WEBSITE_URL");
        QCOMPARE(resolved, expected);
    }

    void background_call_hands_its_result_to_the_ui_thread()
    {
        _service->set_answer("/api/runtime-config", answer(200, R"({"channel": "beta"})"));
        QObject context;
        std::optional<QString> channel;
        QString failure;
        const QString base = _service->base_url();
        // The worker gets its own copy of the address and does not touch _service. The callbacks
        // refer to local variables, so the test must wait for them before it returns.
        run_in_background(
            &context, [base] { return get_runtime_config("stable", "linux", "", base); },
            [&](const RuntimeConfig &config) {
                // A failure here leaves only the callback. The channel then stays unset, and the
                // wait below reports the failure as well.
                QCOMPARE(QThread::currentThread(), qApp->thread());
                channel = config.channel;
            },
            [&](const QString &message) { failure = message; });
        // This wait keeps processing events, which lets the callback run on this thread; a plain
        // blocking wait would hold it back.
        QTRY_VERIFY_WITH_TIMEOUT(channel.has_value(), 10000);
        QCOMPARE(*channel, QString("beta"));

        // The first call has delivered its result by now, so changing the answer cannot affect it.
        _service->set_answer("/api/runtime-config", answer(500, {}));
        run_in_background(
            &context, [base] { return get_runtime_config("stable", "linux", "", base); }, [](const RuntimeConfig &) {},
            [&](const QString &message) { failure = message; });
        // The failure callback receives the same text that a direct call carries in its
        // WebsiteAPIError.
        QTRY_COMPARE_WITH_TIMEOUT(failure, QString("Unable to load runtime configuration right now."), 10000);
    }
};

// Creates a QCoreApplication, so no display is needed, yet qApp and the event loop used by the
// background test are there.
QTEST_GUILESS_MAIN(TestWebsiteClient)
#include "test_website_client.moc"
