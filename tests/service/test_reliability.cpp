#include "fakes/fake_web_service.h"
#include "service/reliability.h"
#include "service/reliability_writer.h"
#include "service/website_client.h"
#include "service_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <set>
#include <thread>

using namespace murmex::service;
using murmex::fakes::FakeAnswer;
using murmex::fakes::FakeWebService;
using murmex::service::testing::parse;

namespace
{

QList<QByteArray> log_lines(const QString &path = RELIABILITY_LOG_FILE())
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.pop_back();
    return lines;
}

} // namespace

class TestReliability : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;

private slots:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        // The log's folder follows the settings folder; a missing one is created on the first append.
        qputenv("MURMEX_CONFIG_DIR", QDir(_dir.path()).filePath("data").toUtf8());
    }

    // Runs before every test function and every table row.
    void init() { QFile::remove(RELIABILITY_LOG_FILE()); }

    void error_codes_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("code");
        // The text holds hints for a busy device, a stream and a timeout at once, so this row
        // fixes which one takes precedence.
        QTest::newRow("first hint in table order wins") << "Device busy while stream timeout"
                                                        << "audio_device_busy";
        QTest::newRow("stream before timeout") << "Stream timeout"
                                               << "stream_drop";
        QTest::newRow("timeout") << "Request TIMEOUT reached"
                                 << "network_timeout";
        QTest::newRow("typing") << "Typing into window failed"
                                << "typing_failed";
        QTest::newRow("clipboard") << "Clipboard unavailable"
                                   << "typing_failed";
        QTest::newRow("empty") << ""
                               << "unknown_error";
        // A null QString, unlike the empty one in the row above; both must give the same code.
        QTest::newRow("absent") << QString() << "unknown_error";
        QTest::newRow("no hint") << "Something else"
                                 << "unknown_error";
    }

    void error_codes()
    {
        QFETCH(QString, message);
        QFETCH(QString, code);
        QCOMPARE(normalize_error_code(message), code);
    }

    void event_members_data()
    {
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QVariant>("latency");
        QTest::addColumn<QString>("error_code");
        QTest::addColumn<QString>("expected_detail");
        QTest::addColumn<long long>("expected_latency");
        QTest::addColumn<QString>("expected_code");
        QTest::newRow("defaults") << QString() << QVariant() << QString() << "" << 0LL << "";
        // Covers three rules in one row: 300 letters become 240, the latency passes through
        // unchanged, and " Busy " becomes "busy".
        QTest::newRow("detail cut to 240, code trimmed and lowered")
            << QString(300, 'x') << QVariant(1234LL) << " Busy " << QString(240, 'x') << 1234LL << "busy";
        QTest::newRow("leading spaces kept") << "  spaced" << QVariant(7LL) << ""
                                             << "  spaced" << 7LL << "";
        // 239 letters and then characters beyond U+FFFF: the cut counts characters, not UTF-16 units.
        QTest::newRow("wide characters count once") << QString(239, 'a') + QString::fromUtf8("😀😀") << QVariant() << ""
                                                    << QString(239, 'a') + QString::fromUtf8("😀") << 0LL << "";
    }

    void event_members()
    {
        QFETCH(QString, detail);
        QFETCH(QVariant, latency);
        QFETCH(QString, error_code);
        QFETCH(QString, expected_detail);
        QFETCH(long long, expected_latency);
        QFETCH(QString, expected_code);
        // A null QVariant stands for "no latency given". Converting it directly would pass a 0 and
        // leave the absent case untested.
        const std::optional<long long> latency_ms
            = latency.isNull() ? std::nullopt : std::optional<long long>(latency.toLongLong());
        // Mode, source and event type are given in mixed case, as the record must hold them in
        // lower case.
        const Json event = build_event("abc", "Live", "MIC", "Batch_Error", latency_ms, error_code, detail);
        std::vector<std::string> keys;
        for (const auto &[key, value] : event.items())
            keys.push_back(key);
        // The keys are compared as a list because their order is part of the format. It also has
        // to come first: reading a missing member of a const JSON object with [] is not defined.
        QCOMPARE(keys,
                 (std::vector<std::string> { "sessionId", "mode", "source", "eventType", "latencyMs", "errorCode",
                                             "detail", "timestamp" }));
        COMPARE_JSON(event["sessionId"], "abc");
        COMPARE_JSON(event["mode"], "live");
        COMPARE_JSON(event["source"], "mic");
        COMPARE_JSON(event["eventType"], "batch_error");
        COMPARE_JSON(event["latencyMs"], expected_latency);
        COMPARE_JSON(event["errorCode"], expected_code.toStdString());
        COMPARE_JSON(event["detail"], expected_detail.toStdString());
        // The fraction is optional in the pattern, since a time that falls on a whole second is
        // written without one.
        QVERIFY(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?\+00:00$)")
                    .match(QString::fromStdString(event["timestamp"]))
                    .hasMatch());
    }

    void timestamps()
    {
        // The argument counts microseconds since 1970 in UTC: the last six digits, 120034, become
        // the fraction and the rest the date and time.
        QCOMPARE(_event_timestamp(1740820542120034LL), QString("2025-03-01T09:15:42.120034+00:00"));
        QCOMPARE(_event_timestamp(1740820542000000LL), QString("2025-03-01T09:15:42+00:00"));
        // A single microsecond keeps its leading zeros, so a fraction has six digits whenever
        // there is one.
        QCOMPARE(_event_timestamp(1740820542000001LL), QString("2025-03-01T09:15:42.000001+00:00"));
    }

    void session_ids_are_uuid4_hex()
    {
        const QString id = new_session_id();
        // The groups add up to 12 + 1 + 3 + 1 + 15 = 32 digits. The fixed 4 is the UUID version,
        // and 8, 9, a or b in the 17th place is the variant.
        QVERIFY(QRegularExpression("^[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$").match(id).hasMatch());
        QVERIFY(new_session_id() != id);
    }

    void log_line_is_ascii_json_that_python_reads_back()
    {
        // Given an event whose detail holds letters outside ASCII, a line break and an emoji
        const QString detail = QString::fromUtf8("Gerät \"busy\"\nüber 😀");
        log_local_event(build_event("s1", "Batch", "system", "recording_failed", 12, "", detail));
        // Then the log holds one ASCII line with the exact separators
        const QByteArray content = [] {
            // Reads the raw bytes instead of using log_lines, because the final line break is part
            // of what is checked.
            QFile file(RELIABILITY_LOG_FILE());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        // The detail holds a line break itself; unless it is escaped, one event would take up two
        // lines.
        QCOMPARE(content.count('\n'), 1);
        QVERIFY(content.endsWith('\n'));
        for (const char byte : content)
            QVERIFY(static_cast<unsigned char>(byte) < 0x80);
        const QByteArray head = "{\"sessionId\": \"s1\", \"mode\": \"batch\", \"source\": \"system\", ";
        // The emoji lies beyond U+FFFF, so in ASCII JSON it is written as the two escapes of its
        // surrogate pair.
        const QByteArray escaped_detail
            = "\"detail\": \"Ger\\u00e4t \\\"busy\\\"\\n\\u00fcber \\ud83d\\ude00\", \"timestamp\": ";
        QVERIFY(content.startsWith(head));
        QVERIFY(content.contains(escaped_detail));
        // And Python's json module reads it back with the eight keys in order
        QProcess python;
        // The detail is written as UTF-8 bytes through stdout.buffer, so the result does not
        // depend on the encoding Python picks for its output.
        python.start("python3",
                     { "-c",
                       "import json, sys\n"
                       "event = json.loads(sys.stdin.read())\n"
                       "print(','.join(event.keys()))\n"
                       "sys.stdout.buffer.write(event['detail'].encode('utf-8'))\n" });
        QVERIFY(python.waitForStarted());
        python.write(content);
        // The script reads its input to the end; without closing the channel it would wait on and
        // never finish.
        python.closeWriteChannel();
        QVERIFY(python.waitForFinished());
        QCOMPARE(python.exitCode(), 0);
        // The break after the key list comes from print; the detail follows as raw bytes with
        // nothing after it.
        QCOMPARE(QString::fromUtf8(python.readAllStandardOutput()),
                 "sessionId,mode,source,eventType,latencyMs,errorCode,detail,timestamp\n" + detail);
    }

    void concurrent_appends_stay_whole_lines()
    {
        // Given 8 threads logging 25 events each, with details long enough to need several writes if split
        std::vector<std::thread> threads;
        for (int thread = 0; thread < 8; ++thread) {
            // The thread number is captured by value, as the loop changes it while the threads
            // run. Number times 25 plus index gives each event its own latency from 0 to 199.
            threads.emplace_back([thread] {
                for (int index = 0; index < 25; ++index)
                    log_local_event(build_event("s", "live", "mic", "live_error", thread * 25 + index, "",
                                                QString(200, QChar('a' + thread))));
            });
        }
        for (auto &thread : threads)
            thread.join();
        // Then there are 200 lines, each one whole event, and none lost
        const QList<QByteArray> lines = log_lines();
        QCOMPARE(lines.size(), 200);
        // A set drops repeats, so 200 entries from 200 lines show that no event was written twice
        // in place of another.
        std::set<long long> latencies;
        for (const QByteArray &line : lines) {
            const Json event = parse(line);
            QCOMPARE(event.size(), size_t(8));
            latencies.insert(event["latencyMs"].get<long long>());
        }
        QCOMPARE(latencies.size(), size_t(200));
    }

    // Given a log with a small size limit and an older file left from before, when events keep coming, then the
    // log moves to the older file whenever the next line would pass the limit, replacing what that held: the two
    // files together hold the latest events in order, neither grows past the limit.
    void log_moves_aside_at_its_size_limit()
    {
        const QString path = QDir(_dir.path()).filePath("capped/reliability_events.jsonl");
        const QString older = path + ".1";
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile stale(older);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("stale\n");
        stale.close();
        constexpr qint64 limit = 1000;
        for (int index = 0; index < 10; ++index)
            _append_event(build_event("s", "live", "mic", "live_error", index, "", QString(200, 'x')), path, limit);

        QVERIFY2(QFileInfo(path).size() <= limit, qPrintable(QString::number(QFileInfo(path).size())));
        QVERIFY2(QFileInfo(older).size() <= limit, qPrintable(QString::number(QFileInfo(older).size())));
        std::vector<long long> indices;
        for (const QByteArray &line : log_lines(older) + log_lines(path))
            indices.push_back(parse(line)["latencyMs"].get<long long>());
        QVERIFY(indices.size() >= 4);
        for (std::size_t i = 0; i < indices.size(); ++i)
            QCOMPARE(indices[i], 10 - static_cast<long long>(indices.size() - i));
        QVERIFY(!log_lines(path).isEmpty());
    }

    // Given 8 threads appending to a log with a small limit, then each file stays within it, every line is one
    // whole event, and no event is written twice.
    void concurrent_appends_move_the_log_aside_whole()
    {
        const QString path = QDir(_dir.path()).filePath("capped-concurrent/reliability_events.jsonl");
        constexpr qint64 limit = 4096;
        std::vector<std::thread> threads;
        for (int thread = 0; thread < 8; ++thread) {
            threads.emplace_back([thread, &path] {
                for (int index = 0; index < 25; ++index)
                    _append_event(build_event("s", "live", "mic", "live_error", thread * 25 + index, "",
                                              QString(200, QChar('a' + thread))),
                                  path, limit);
            });
        }
        for (auto &thread : threads)
            thread.join();
        std::set<long long> latencies;
        for (const QString &file : { path + ".1", path }) {
            QVERIFY(QFileInfo(file).size() <= limit);
            const QList<QByteArray> lines = log_lines(file);
            QVERIFY(!lines.isEmpty());
            for (const QByteArray &line : lines) {
                const Json event = parse(line);
                QCOMPARE(event.size(), size_t(8));
                QVERIFY(latencies.insert(event["latencyMs"].get<long long>()).second);
            }
        }
    }

    void events_keep_the_order_of_the_calls_under_concurrent_callers()
    {
        // Given 8 threads handing over 50 events each, in an order fixed by a shared counter
        std::mutex order;
        long long next = 0;
        std::vector<std::thread> threads;
        for (int thread = 0; thread < 8; ++thread) {
            threads.emplace_back([&, thread] {
                for (int index = 0; index < 50; ++index) {
                    // The lock covers both taking the number and handing over the event. If it
                    // were released in between, a thread with a higher number could get ahead and
                    // the expected order would no longer be known.
                    std::lock_guard guard(order);
                    log_event_async(
                        build_event("s", "live", "mic", "live_error", next++, "", QString(300, QChar('a' + thread))));
                }
            });
        }
        for (auto &thread : threads)
            thread.join();
        // Then the log holds them whole, in that order
        QTRY_COMPARE_WITH_TIMEOUT(log_lines().size(), 400, 10000);
        const QList<QByteArray> lines = log_lines();
        for (int index = 0; index < lines.size(); ++index)
            QCOMPARE(parse(lines[index])["latencyMs"].get<long long>(), index);
    }

    void drain_writes_every_queued_line_and_bounds_the_uploads()
    {
        std::mutex lock;
        std::vector<long long> appended;
        std::atomic<int> uploads { 0 };
        std::atomic<bool> release { false };
        // The first callback writes a line and the second uploads an event. The writer is declared
        // after the variables that both capture, so it is destroyed before them.
        ReliabilityWriter writer(
            [&](const Json &event) {
                // Holds back the first append until all 20 events are queued. For this, enqueue
                // must return without waiting for the append; otherwise the loop below would never
                // reach the release.
                while (!release)
                    std::this_thread::yield();
                const long long index = event["latencyMs"].get<long long>();
                // One failing append must not stop the lines queued behind it, so every index
                // except 3 is expected.
                if (index == 3)
                    throw std::runtime_error("disk full");
                std::lock_guard guard(lock);
                appended.push_back(index);
            },
            [&](const Json &) {
                ++uploads;
                // A service that uses its whole time limit.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            });
        for (int index = 0; index < 20; ++index)
            writer.enqueue(build_event("s", "live", "mic", "live_error", index), true);
        release = true;
        // Twenty uploads of 300 ms one after another would take 6 seconds, far more than the 100
        // ms given here. The limit may cut uploads short but not lines.
        writer.drain(std::chrono::milliseconds(100));
        // An event that arrives after the drain is not written, which is why 99 is missing from
        // the expected list, and a second drain must return as well.
        writer.enqueue(build_event("s", "live", "mic", "live_error", 99), true);
        writer.drain(std::chrono::milliseconds(100));

        std::vector<long long> expected;
        for (int index = 0; index < 20; ++index) {
            if (index != 3)
                expected.push_back(index);
        }
        QCOMPARE(appended, expected);
        QVERIFY2(uploads < 20, "queued uploads stop at the bound");
    }

    void upload_result_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("success true") << 200 << QByteArray(R"({"success": true})") << true;
        // The string "no" counts as success because it is not empty: the member is read by its
        // truth value, not by its meaning.
        QTest::newRow("success by truth value") << 200 << QByteArray(R"({"success": "no"})") << true;
        QTest::newRow("success zero") << 200 << QByteArray(R"({"success": 0})") << false;
        QTest::newRow("empty body") << 200 << QByteArray() << false;
        QTest::newRow("no success member") << 200 << QByteArray(R"({"ok": true})") << false;
        QTest::newRow("not an object") << 200 << QByteArray("[true]") << false;
        QTest::newRow("not JSON") << 200 << QByteArray("yes") << false;
        QTest::newRow("500 whatever the body") << 500 << QByteArray(R"({"success": true})") << false;
    }

    void upload_result()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, accepted);
        // Each row starts its own service, so the first request received below is the one this row
        // sent.
        FakeWebService service;
        QVERIFY(service.start());
        FakeAnswer answer;
        answer.status = status;
        answer.body = body;
        service.set_answer("/api/reliability-event", answer);
        const Json event = build_event("s1", "live", "mic", "live_error", 5, "stream_drop", QString::fromUtf8("é"));
        QCOMPARE(post_reliability_event(event, service.base_url()), accepted);
        // The service got the record itself as JSON
        const auto request = service.received().front();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QString("/api/reliability-event"));
        QCOMPARE(request.body, QByteArray::fromStdString(_event_json(event)));
        QVERIFY(request.headers.contains(std::pair<QByteArray, QByteArray>("Content-Type", "application/json")));
    }

    void upload_to_an_unreachable_or_silent_service_is_false()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        const Json event = build_event("s1", "live", "mic", "live_started");
        // This server listens but never answers, so the call can end only through its own time
        // limit.
        QVERIFY(!post_reliability_event(event, QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort())));
        silent.close();
        QVERIFY(!post_reliability_event(event, QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort())));
    }

    void async_logging_appends_in_the_background()
    {
        log_event_async(build_event("s1", "live", "mic", "target_selected"));
        log_event_async(build_event("s1", "live", "mic", "live_completed"));
        // The calls return nothing to wait on, so the log is polled for up to 10 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(log_lines().size(), 2, 10000);
    }
};

QTEST_GUILESS_MAIN(TestReliability)
#include "test_reliability.moc"
