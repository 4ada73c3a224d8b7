// Runs the fake web service for manual tries: point MURMEX_WEBSITE_URL at the address it prints.
#include "fakes/fake_web_service.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <nlohmann/json.hpp>

// Starts the service before it builds the answers, because the update answer carries base_url()
// with the port really taken. Four paths then get answers, the rest fall to the service's default,
// and the address is printed last, so a client that waits for it finds the answers in place.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Stand-in for the Murmex web service on 127.0.0.1.");
    parser.addHelpOption();
    parser.addOption({ "port", "Port to listen on (default: a free one).", "port", "0" });
    parser.addOption({ "latest-version", "Version the update check offers.", "version", "9.9.0" });
    parser.addOption({ "package-size", "Size in bytes of the package it serves.", "bytes", "1048576" });
    parser.addOption({ "manifest", "Signed manifest the update check hands out (scripts/release-sign).", "file" });
    parser.addOption(
        { "manifest-signature", "Its minisign signature (default: the manifest's name + .minisig).", "file" });
    parser.addOption({ "delivery", "How every answer is sent: whole, never (connection left silent) or drip.",
                       "delivery", "whole" });
    parser.process(application);
    const QString delivery_word = parser.value("delivery");
    // A word other than never or drip counts as whole.
    const auto delivery = delivery_word == "never" ? murmex::fakes::Delivery::never
        : delivery_word == "drip"                  ? murmex::fakes::Delivery::drip
                                                   : murmex::fakes::Delivery::whole;

    murmex::fakes::FakeWebService service;
    if (!service.start(static_cast<quint16>(parser.value("port").toUInt()))) {
        QTextStream(stderr) << "Cannot listen on the requested port.\n";
        return 1;
    }
    const QString version = parser.value("latest-version");
    const qint64 size = parser.value("package-size").toLongLong();
    // The same path goes into the download address and into the answer table, so the two agree:
    // with the default version it is /files/murmex-9.9.0.exe.
    const QString package_path = QStringLiteral("/files/murmex-%1.exe").arg(version);

    murmex::fakes::FakeAnswer runtime;
    runtime.body = R"({"channel": "stable", "platform": "linux", "inRollout": true, "rolloutPercent": 100,
        "featureFlags": {"voiceCommands": true, "autoFallback": true, "reliabilityEvents": true},
        "runtime": {"liveRetryLimit": 2, "commandSetVersion": "v1", "silenceTrimEnabled": true,
        "endpointingMode": "adaptive"}})";
    runtime.delivery = delivery;
    service.set_answer("/api/runtime-config", runtime);

    murmex::fakes::FakeAnswer update;
    // One arg() call fills the four places in a single pass, so a percent sign inside a value is
    // not taken for a place. The hash covers the same bytes the package answer below streams.
    update.body = QStringLiteral(R"({"latestVersion": "%1", "downloadUrl": "%2%3", "notes": "Fake release.",
        "mandatory": false, "assetType": "exe", "sha256": "%4", "installerArgs": "", "restartRequired": true})")
                      .arg(version, service.base_url(), package_path,
                           QString::fromLatin1(murmex::fakes::FakeWebService::generated_sha256(size)))
                      .toUtf8();
    if (parser.isSet("manifest")) {
        const auto read = [](const QString &path) {
            QFile file(path);
            // An unreadable file gives an empty field in the answer instead of an error.
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QString manifest = parser.value("manifest");
        const QString signature
            = parser.isSet("manifest-signature") ? parser.value("manifest-signature") : manifest + ".minisig";
        // Going through the parser lets dump() escape line breaks and quotes in the files;
        // ordered_json keeps the fields in their order above. dump() throws when a file is not
        // valid UTF-8.
        auto body = nlohmann::ordered_json::parse(update.body.toStdString());
        body["manifest"] = read(manifest).toStdString();
        body["manifestSignature"] = read(signature).toStdString();
        update.body = QByteArray::fromStdString(body.dump());
    }
    update.delivery = delivery;
    service.set_answer("/api/app-update", update);

    // Holds the size and no bytes; announce_length keeps its default, so the client is told the
    // length up front.
    murmex::fakes::FakeAnswer package;
    package.content_type = "application/octet-stream";
    package.generated_size = size;
    package.delivery = delivery;
    service.set_answer(package_path, package);

    murmex::fakes::FakeAnswer accepted;
    accepted.body = R"({"success": true})";
    accepted.delivery = delivery;
    service.set_answer("/api/reliability-event", accepted);

    // Qt::endl flushes, so a reader on a pipe has the address before exec() takes over.
    QTextStream(stdout) << service.base_url() << Qt::endl;
    return application.exec();
}
