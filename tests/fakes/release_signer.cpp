/*
 * Drives outside programs to make a key pair and sign with it. create() comes first: it sets the
 * folder in which both signing methods look for the secret key. The helper run() reports failure
 * as a null array, which its callers turn into false or an empty result.
 */
#include "fakes/release_signer.h"
#include "support/read_all.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>
#include <cstdio>

using murmex::test_support::read_all;

#ifndef MURMEX_SCRIPTS_DIR
#error "MURMEX_SCRIPTS_DIR must name the project's scripts folder"
#endif

namespace murmex::fakes
{

namespace
{

// Runs a program to its end; its standard output, or a null array when it fails.
QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    // Waits at most a minute; a program that could not be started fails here too.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
        return {};
    }
    const QByteArray output = process.readAllStandardOutput();
    // A program may succeed without printing, so empty output is made non-null; the signing
    // methods test isNull() to tell failure.
    return output.isNull() ? QByteArray("") : output;
}

} // namespace

bool ReleaseSigner::create(const QString &folder)
{
    _folder = folder;
    const QByteArray printed
        = run(QStringLiteral(MURMEX_SCRIPTS_DIR "/release-keygen"), { QStringLiteral("--no-password"), folder });
    const QByteArray option = "-DMURMEX_UPDATE_PUBLIC_KEY=";
    // A failed run gives a null array, which lacks the prefix too, so one test covers both. For
    // '-DMURMEX_UPDATE_PUBLIC_KEY=abc' the key is 'abc'.
    if (!printed.trimmed().startsWith(option))
        return false;
    _public_key = QString::fromLatin1(printed.trimmed().mid(option.size()));
    return !_public_key.isEmpty();
}

SignedManifest ReleaseSigner::sign_package(const QString &package, const QString &version, const QString &platform,
                                           const QString &asset_type) const
{
    QStringList arguments { QStringLiteral("-s"), QDir(_folder).filePath(QStringLiteral("murmex-update.key")),
                            QStringLiteral("-v"), version,
                            QStringLiteral("-p"), platform };
    if (!asset_type.isEmpty())
        arguments << QStringLiteral("-a") << asset_type;
    // The package goes last, after the optional -a pair. The results are then read from files
    // beside the package, not from the program's output.
    if (run(QStringLiteral(MURMEX_SCRIPTS_DIR "/release-sign"), arguments << package).isNull())
        return {};
    return { read_all(package + QStringLiteral(".manifest")), read_all(package + QStringLiteral(".manifest.minisig")) };
}

QByteArray ReleaseSigner::sign(const QByteArray &data, bool legacy) const
{
    QTemporaryFile file(QDir(_folder).filePath(QStringLiteral("data.XXXXXX")));
    // Without the flush, minisign, which opens the file by name, could read less than was written.
    if (!file.open() || file.write(data) != data.size() || !file.flush())
        return {};
    QStringList arguments { QStringLiteral("-S"), QStringLiteral("-s"),
                            QDir(_folder).filePath(QStringLiteral("murmex-update.key")), QStringLiteral("-m"),
                            file.fileName() };
    if (legacy)
        arguments << QStringLiteral("-l");
    if (run(QStringLiteral("minisign"), arguments).isNull())
        return {};
    const QByteArray signature = read_all(file.fileName() + QStringLiteral(".minisig"));
    // QTemporaryFile removes its own file but knows nothing of the signature beside it.
    QFile::remove(file.fileName() + QStringLiteral(".minisig"));
    return signature;
}

} // namespace murmex::fakes
