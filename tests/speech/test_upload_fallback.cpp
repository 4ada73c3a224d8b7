/*
 * Checks that audio refused for its format is sent again in another one, going from opus to flac
 * to wav, and that the refusal is remembered for later uploads. captured() encodes a synthetic
 * take in the format that the given UploadFormats object currently picks, and upload() sends the
 * result to a fake service in this process and notes each reported refusal. The service and the
 * refusal list are shared by the tests, so init() puts them back before each one. The
 * UploadFormats object is local to a test, so no refusal carries over to the next.
 */
#include "audio/upload_encoder.h"
#include "audio/upload_file.h"
#include "fakes/fake_speech_service.h"
#include "speech/service_error.h"
#include "speech/transcriber.h"
#include "speech/upload_formats.h"

#include <QFileInfo>
#include <QTest>
#include <cmath>
#include <numbers>

using murmex::audio::AudioBuffer;
using murmex::config::UploadFormat;
using murmex::fakes::FakeSpeechService;
using namespace murmex::speech;

namespace
{

constexpr long long RATE = 16000;

// Two seconds of a tone in 50 ms capture blocks.
std::vector<AudioBuffer> take()
{
    std::vector<AudioBuffer> blocks;
    for (int block = 0; block < 40; ++block) {
        AudioBuffer buffer;
        // A block holds 16000 / 20 = 800 samples. The sine's position counts from the start of the
        // take, so block 1 begins at sample 800 and the tone runs on without a jump between
        // blocks.
        for (int i = 0; i < RATE / 20; ++i)
            buffer.samples.push_back(
                float(0.2 * std::sin(2 * std::numbers::pi * 300.0 * double(block * RATE / 20 + i) / RATE)));
        blocks.push_back(std::move(buffer));
    }
    return blocks;
}

// Returns the file name of the first request part called "file", or an empty string when there is
// none. In that case content_type is left as it was.
QString file_of(const FakeSpeechService &service, QByteArray *content_type = nullptr)
{
    for (const FakeSpeechService::Part &part : service.rest_parts)
        if (part.name == "file") {
            if (content_type)
                *content_type = part.content_type;
            return QString::fromUtf8(part.file_name);
        }
    return {};
}

} // namespace

class TestUploadFallback : public QObject
{
    Q_OBJECT

    FakeSpeechService _service;
    const std::vector<AudioBuffer> _blocks = take();
    // Pairs of the refused format and the one tried next, in the order reported. They add up over
    // several uploads within one test.
    std::vector<std::pair<UploadFormat, UploadFormat>> _refusals;

    // The take encoded as during the capture, in the format the remembered refusals leave.
    QString captured(const UploadFormats &formats)
    {
        // Opus goes through the encoder block by block, the other formats are written from the
        // whole take at once. Both get the range 0 to 40 * 16000 / 20 = 32000 samples, which is
        // the full two seconds.
        const UploadFormat format = formats.choice(UploadFormat::opus);
        if (format != UploadFormat::opus)
            return murmex::audio::write_upload(format, _blocks, 0, 40 * RATE / 20, RATE);
        murmex::audio::UploadEncoder encoder(RATE);
        for (const AudioBuffer &block : _blocks)
            encoder.append(block);
        return encoder.finish(0, 40 * RATE / 20, murmex::audio::peak_of(_blocks, 0, 40 * RATE / 20));
    }

    // Takes the formats by reference because a refusal has to stay in the caller's object: a
    // second call with the same object then starts in the format that was accepted.
    QString upload(UploadFormats &formats)
    {
        const QString path = captured(formats);
        const TranscriptionClient client(QStringLiteral("test-key"));
        UploadFallback fallback;
        // Both callbacks hold references to locals or members, which works because send_upload()
        // is called while they are all still in scope.
        fallback.send = [&](const QString &file) { return client.transcribe(file); };
        fallback.on_refused = [&](UploadFormat refused, UploadFormat next) { _refusals.emplace_back(refused, next); };
        try {
            const QString text = send_upload(path, formats, fallback);
            cleanup_temp(path);
            return text;
        } catch (...) {
            // The encoded file is removed on failure too, and the exception is passed on so that a
            // test can check its type.
            cleanup_temp(path);
            throw;
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_service.listen());
        // Must be set before upload() builds its client, so that requests go to the fake service.
        qputenv("MURMEX_SPEECH_API_URL", _service.url().toUtf8());
    }

    void init()
    {
        _refusals.clear();
        _service.rest_requests = 0;
        _service.rest_status = 200;
        _service.refused_formats.clear();
        _service.transcription_text = QStringLiteral("Hello there.");
    }

    void opus_goes_out_as_ogg()
    {
        UploadFormats formats;
        QCOMPARE(upload(formats), QStringLiteral("Hello there."));
        QByteArray content_type;
        QVERIFY(file_of(_service, &content_type).endsWith(QLatin1String(".ogg")));
        QCOMPARE(content_type, QByteArray("audio/ogg"));
        QCOMPARE(_service.rest_audio.format, QByteArray("opus"));
        // The tolerance of 0.001 s is 16 samples at this rate, so even one lost 50 ms block would
        // fail.
        QVERIFY(std::abs(_service.rest_audio.seconds() - 2.0) < 0.001);
        QCOMPARE(_service.rest_requests, 1);
        QVERIFY(_refusals.empty());
    }

    void refused_formats_fall_back_once_data()
    {
        QTest::addColumn<QByteArrayList>("refused");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("opus refused") << QByteArrayList { "opus" } << QByteArray("flac") << "flac";
        QTest::newRow("opus and flac refused") << QByteArrayList { "opus", "flac" } << QByteArray("wav") << "wav";
    }

    // Each refused format costs one request and one refusal report, the first time only; the text still comes.
    void refused_formats_fall_back_once()
    {
        QFETCH(QByteArrayList, refused);
        QFETCH(QByteArray, sent);
        QFETCH(QString, suffix);
        _service.refused_formats = refused;
        UploadFormats formats;

        QCOMPARE(upload(formats), QStringLiteral("Hello there."));
        // With opus and flac refused this makes 2 + 1 = 3 requests: two refusals, then the wav
        // that is accepted.
        QCOMPARE(_service.rest_requests, int(refused.size()) + 1);
        QCOMPARE(_service.rest_audio.format, sent);
        QVERIFY(std::abs(_service.rest_audio.seconds() - 2.0) < 0.001);
        QByteArray content_type;
        QVERIFY(file_of(_service, &content_type).endsWith(QLatin1String(".") + suffix));
        QCOMPARE(content_type, "audio/" + suffix.toLatin1());
        QCOMPARE(int(_refusals.size()), int(refused.size()));
        QVERIFY(_refusals.front().first == UploadFormat::opus);
        // The name "x." plus the suffix only serves to turn the suffix into its format. The last
        // refusal must point to the format that was finally sent.
        QVERIFY(_refusals.back().second == murmex::audio::upload_format_of("x." + suffix));

        // The second upload uses the same formats object, so it adds one request and no refusal.
        // With both formats refused the total goes from 3 to 4.
        QCOMPARE(upload(formats), QStringLiteral("Hello there."));
        QCOMPARE(_service.rest_requests, int(refused.size()) + 2);
        QCOMPARE(_service.rest_audio.format, sent);
        QCOMPARE(int(_refusals.size()), int(refused.size()));
    }

    // The request's deadline follows the audio's length, not the file's size.
    void every_format_tells_its_length()
    {
        UploadFormats formats;
        for (UploadFormat format : { UploadFormat::opus, UploadFormat::flac, UploadFormat::wav }) {
            const QString path = captured(formats);
            QVERIFY(murmex::audio::upload_format_of(path) == format);
            const double seconds = wav_duration_seconds(path);
            cleanup_temp(path);
            QVERIFY2(std::abs(seconds - 2.0) < 0.001, qPrintable(path + " " + QString::number(seconds)));
            // Refusing the format just checked makes captured() pick the next one in the following
            // round, so the list above must keep the order of the fallback.
            formats.refuse(format);
        }
    }

    void other_failures_are_not_retried()
    {
        _service.rest_status = 500;
        UploadFormats formats;
        QVERIFY_THROWS_EXCEPTION(TranscriptionError, upload(formats));
        QCOMPARE(_service.rest_requests, 1);
        // A server error must leave opus as the choice, or one outage would change the format of
        // later uploads.
        QVERIFY(formats.choice(UploadFormat::opus) == UploadFormat::opus);
        QVERIFY(_refusals.empty());
    }

    void refusals_are_told_from_other_errors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("refusal");
        QTest::newRow("415") << 415 << QByteArray("Unsupported Media Type") << true;
        QTest::newRow("400 on the format") << 400 << QByteArray(R"({"message": "Invalid audio format"})") << true;
        // Together with the row above, this shows that a rejected request counts as a format
        // refusal only if its body is about the format.
        QTest::newRow("422 on the model") << 422 << QByteArray(R"({"message": "Field required"})") << false;
        // The body has the word "Unsupported", but a 401 concerns the key, so the status has to
        // rule it out.
        QTest::newRow("401") << 401 << QByteArray(R"({"message": "Unsupported key"})") << false;
    }

    void refusals_are_told_from_other_errors()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, refusal);
        QCOMPARE(is_format_refusal(TranscriptionError(QStringLiteral("API error"), failure_kind(status, body))),
                 refusal);
    }
};

QTEST_GUILESS_MAIN(TestUploadFallback)
#include "test_upload_fallback.moc"
