// Batch transcription on a self-hosted or other OpenAI-compatible server instead of the vendor's service.
#include "fakes/fake_speech_service.h"
#include "speech/transcriber.h"

#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using murmex::fakes::FakeSpeechService;
using murmex::speech::CustomServer;
using murmex::speech::TranscriptionClient;
using murmex::speech::TranscriptionError;

// An OpenAI-compatible server such as whisper.cpp's: it reads the multipart request and answers {"text": ...}.
class LocalTranscriptionServer
{
public:
    // Call this before url(): no port is given, so the system picks a free one, known only once
    // listening succeeds. The handler captures this object, which therefore has to stay where it
    // is while it serves.
    bool listen()
    {
        _http.route("/v1/audio/transcriptions", QHttpServerRequest::Method::Post,
                    [this](const QHttpServerRequest &request) {
                        path = request.url().path().toUtf8();
                        for (const auto &[name, value] : request.headers()) {
                            // Headers pile up over requests, while the path, key and parts hold
                            // the latest values, so each test row uses a fresh server.
                            head += name + ": " + value + "\n";
                            // HTTP header names are case-insensitive, so the client may spell them
                            // in any case.
                            if (name.compare("authorization", Qt::CaseInsensitive) == 0)
                                authorization = value;
                        }
                        QByteArray type;
                        for (const auto &[name, value] : request.headers())
                            if (name.compare("content-type", Qt::CaseInsensitive) == 0)
                                type = value;
                        // The content type carries the boundary that separates the parts, so the
                        // body cannot be split without it.
                        parts = murmex::fakes::parse_multipart(type, request.body());
                        // The blank in front and the newline at the end are deliberate: the test
                        // expects "Local words.", so it fails if the client passes the text on
                        // untrimmed.
                        return QHttpServerResponse("application/json", QByteArray(R"({"text":" Local words.\n"})"));
                    });
        if (!_server.listen(QHostAddress::LocalHost))
            return false;
        // The TCP server must already be listening when it is bound.
        _http.bind(&_server);
        return true;
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort()); }

    QByteArray path, head, authorization;
    QList<murmex::fakes::FormPart> parts;

private:
    // Binding makes the HTTP server the parent of the TCP server. Declared second, _server is
    // destroyed first and leaves its parent, which would otherwise try to delete a member.
    QHttpServer _http;
    QTcpServer _server;
};

class TestCustomTranscriptionServer : public QObject
{
    Q_OBJECT

    FakeSpeechService _service;
    QTemporaryDir _dir;
    QString _wav;

private slots:
    // Points the vendor's address at the fake service before any client is made, so a request sent
    // there by mistake is counted. A failure here, such as a missing sample file, keeps the tests
    // from running.
    void initTestCase()
    {
        QVERIFY(_service.listen());
        qputenv("MURMEX_SPEECH_API_URL", _service.url().toUtf8());
        _wav = _dir.filePath(QStringLiteral("voxtral_test.wav"));
        QVERIFY(QFile::copy(qEnvironmentVariable("MURMEX_TEST_DATA") + "/speech_hello.wav", _wav));
    }

    void a_custom_server_gets_the_plain_request_and_only_its_own_key_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("authorization");
        QTest::newRow("with its key") << "local-secret" << QByteArray("Bearer local-secret");
        QTest::newRow("without a key") << "" << QByteArray();
    }

    void a_custom_server_gets_the_plain_request_and_only_its_own_key()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, authorization);
        LocalTranscriptionServer server;
        QVERIFY(server.listen());
        // The fake service is shared by all rows, so the test compares its count before and after
        // instead of expecting zero.
        const int vendor_requests = _service.rest_requests;

        // The slash at the end of the base address must not double in the request path, which is
        // compared below.
        const CustomServer custom { server.url() + "/v1/", QStringLiteral("ggml-base.en"), key };
        // The local server lives on this thread, so it can answer only because events are
        // processed while this call waits.
        const auto result = TranscriptionClient(custom).transcribe_result(
            _wav, QStringLiteral("en"), QStringLiteral("Prefer these terms exactly: Murmex"), { "Murmex" });

        QCOMPARE(result.text, QStringLiteral("Local words."));
        QCOMPARE(server.path, QByteArray("/v1/audio/transcriptions"));
        QCOMPARE(server.authorization, authorization);
        QVERIFY(!server.head.contains("test-key"));
        QStringList names;
        // The audio bytes are left out to keep the list comparable. Comparing the full list also
        // fixes the order of the parts and shows that neither the prompt nor the terms were sent.
        for (const auto &part : server.parts)
            names << QString::fromUtf8(part.name) + "=" + (part.name == "file" ? "" : QString::fromUtf8(part.body));
        QCOMPARE(names, (QStringList { "model=ggml-base.en", "language=en", "file=" }));
        QCOMPARE(_service.rest_requests, vendor_requests);
    }

    // An empty url marks an address that must be refused.
    void the_address_must_be_usable_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("url");
        QTest::newRow("base address") << "http://127.0.0.1:8080/v1"
                                      << "http://127.0.0.1:8080/v1/audio/transcriptions";
        // The blanks and the last slash go, and the path is not appended a second time.
        QTest::newRow("full address, blanks and slash") << " https://stt.example/v1/audio/transcriptions/ "
                                                        << "https://stt.example/v1/audio/transcriptions";
        QTest::newRow("no scheme") << "127.0.0.1:8080"
                                   << "";
        QTest::newRow("not HTTP") << "ftp://stt.example/v1"
                                  << "";
    }

    void the_address_must_be_usable()
    {
        QFETCH(QString, base);
        QFETCH(QString, url);
        // Stays empty when the call throws, so the one comparison at the end serves accepted and
        // refused addresses alike.
        QString made;
        try {
            made = murmex::speech::custom_transcription_url(base);
        } catch (const TranscriptionError &error) {
            QVERIFY(error.message().startsWith("Invalid transcription server address: "));
        }
        QCOMPARE(made, url);
    }
};

QTEST_GUILESS_MAIN(TestCustomTranscriptionServer)
#include "test_custom_transcription_server.moc"
