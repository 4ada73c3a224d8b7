#pragma once

#include <QByteArray>
#include <QString>

// Signs releases as a release manager does, with scripts/release-keygen, scripts/release-sign and minisign, for
// the fake web service to hand out. Its key pair is made fresh in a folder of the test's own.
namespace murmex::fakes
{

struct SignedManifest {
    QByteArray manifest;
    QByteArray signature;
};

class ReleaseSigner
{
public:
    // Makes a key pair without a password in folder; false (with the tools' output on stderr) when it fails.
    bool create(const QString &folder);
    // The public key's base64 line, as the build option takes it.
    QString public_key() const { return _public_key; }

    // Signs the package file as scripts/release-sign does; empty on failure.
    SignedManifest sign_package(const QString &package, const QString &version, const QString &platform,
                                const QString &asset_type = {}) const;
    // minisign's signature file for any bytes; legacy: the signature over the bytes themselves instead of over
    // their BLAKE2b-512 digest.
    QByteArray sign(const QByteArray &data, bool legacy = false) const;

private:
    QString _folder;
    QString _public_key;
};

} // namespace murmex::fakes
