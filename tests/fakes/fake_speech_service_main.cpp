/*
 * Turns command-line options into settings of one FakeSpeechService, then hands control to the Qt
 * event loop, which serves clients until the process ends. The settings are plain fields written
 * before listen(), so the first client already meets the chosen behaviour. Apart from the key and
 * the port, an option changes its field only when it was given, which otherwise leaves the
 * service's own defaults in force.
 */
#include "fakes/fake_speech_service.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

// The fake speech service as a program, for manual runs and for clients outside this process.
// Prints its base address on the first line of standard output once it listens.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Fake Mistral speech service on 127.0.0.1"));
    parser.addHelpOption();
    const QCommandLineOption port({ QStringLiteral("p"), QStringLiteral("port") },
                                  QStringLiteral("Port to listen on (0: any free port)."), QStringLiteral("port"),
                                  QStringLiteral("0"));
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("API key the service accepts."),
                                 QStringLiteral("key"), QStringLiteral("test-key"));
    const QCommandLineOption text(QStringLiteral("text"), QStringLiteral("Text of every REST transcription."),
                                  QStringLiteral("text"));
    const QCommandLineOption deltas(QStringLiteral("deltas"), QStringLiteral("Realtime text pieces, separated by '|'."),
                                    QStringLiteral("pieces"));
    const QCommandLineOption threshold(QStringLiteral("level-threshold"),
                                       QStringLiteral("Peak sample level that counts as sound."),
                                       QStringLiteral("level"));
    const QCommandLineOption silent(QStringLiteral("silent-sessions"),
                                    QStringLiteral("Connections that go silent once their session is open."),
                                    QStringLiteral("count"));
    const QCommandLineOption drip(QStringLiteral("drip-ms"),
                                  QStringLiteral("Send a transcription's body one byte per this many milliseconds."),
                                  QStringLiteral("ms"));
    const QCommandLineOption refuse(QStringLiteral("refuse-models"),
                                    QStringLiteral("Models the service refuses as unknown, separated by ','."),
                                    QStringLiteral("models"));
    parser.addOptions({ port, key, text, deltas, threshold, silent, drip, refuse });
    // Ends the process itself on --help or an unknown option, so the code below sees parsed
    // options.
    parser.process(app);

    murmex::fakes::FakeSpeechService service;
    service.api_key = parser.value(key);
    if (parser.isSet(text))
        service.transcription_text = parser.value(text);
    // Empty pieces are kept and spaces are not trimmed: 'a|| b' gives 'a', '' and ' b'.
    if (parser.isSet(deltas))
        service.deltas = parser.value(deltas).split(u'|');
    if (parser.isSet(threshold))
        service.level_threshold = parser.value(threshold).toInt();
    if (parser.isSet(silent))
        service.silent_sessions = parser.value(silent).toInt();
    if (parser.isSet(drip))
        service.drip_ms = parser.value(drip).toInt();
    // Empty names are dropped, so 'a,,b' refuses two models.
    if (parser.isSet(refuse))
        service.refused_models = parser.value(refuse).split(u',', Qt::SkipEmptyParts);
    // With port 0 the system picks the port, which is why the address is printed after this call
    // and not before.
    if (!service.listen(parser.value(port).toUShort())) {
        std::fprintf(stderr, "fake_speech_service: cannot listen on 127.0.0.1:%s\n", qPrintable(parser.value(port)));
        return 1;
    }
    std::printf("%s\n", qPrintable(service.url()));
    // Standard output to a pipe is buffered, and exec() does not return while the service runs;
    // without the flush a waiting parent process would not get the address.
    std::fflush(stdout);
    return app.exec();
}
