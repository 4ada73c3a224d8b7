#include "service/update_manifest.h"

#include "service/update_service.h"

#include <QList>
#include <QRegularExpression>
#include <sodium.h>

#ifndef MURMEX_UPDATE_PUBLIC_KEY
#error "MURMEX_UPDATE_PUBLIC_KEY must name the update key (empty for a build that offers no updates)"
#endif

namespace murmex::service
{

namespace
{

constexpr qsizetype KEY_ID_SIZE = 8;

QByteArray decoded(const QByteArray &text)
{
    const auto result = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    return result ? result.decoded : QByteArray();
}

// minisign writes LF; a file that passed through Windows may have CRLF.
QList<QByteArray> lines_of(const QByteArray &text)
{
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool ed25519_valid(const QByteArray &signature, const QByteArray &message, const UpdateKey &key)
{
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
                                       reinterpret_cast<const unsigned char *>(message.constData()),
                                       quint64(message.size()),
                                       reinterpret_cast<const unsigned char *>(key.key.constData()))
        == 0;
}

[[noreturn]] void refuse(const char *message)
{
    throw WebsiteAPIError(message);
}

} // namespace

QString builtin_update_key()
{
    return QStringLiteral(MURMEX_UPDATE_PUBLIC_KEY).trimmed();
}

std::optional<UpdateKey> _read_public_key(const QString &text)
{
    QByteArray line;
    for (const QByteArray &candidate : lines_of(text.toUtf8())) {
        if (!candidate.trimmed().isEmpty() && !candidate.startsWith("untrusted comment:"))
            line = candidate;
    }
    const QByteArray raw = decoded(line);
    if (raw.size() != 2 + KEY_ID_SIZE + crypto_sign_PUBLICKEYBYTES || !raw.startsWith("Ed"))
        return std::nullopt;
    return UpdateKey { raw.mid(2, KEY_ID_SIZE), raw.mid(2 + KEY_ID_SIZE) };
}

bool _signature_valid(const QByteArray &data, const QByteArray &signature_file, const UpdateKey &key)
{
    if (sodium_init() < 0 || key.key.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    const QList<QByteArray> lines = lines_of(signature_file);
    const QByteArray trusted_prefix = "trusted comment: ";
    if (lines.size() != 4 || !lines[0].startsWith("untrusted comment:") || !lines[2].startsWith(trusted_prefix))
        return false;
    const QByteArray signature = decoded(lines[1]);
    if (signature.size() != 2 + KEY_ID_SIZE + crypto_sign_BYTES || signature.mid(2, KEY_ID_SIZE) != key.id)
        return false;
    const QByteArray algorithm = signature.left(2);
    const QByteArray data_signature = signature.mid(2 + KEY_ID_SIZE);
    QByteArray signed_bytes;
    if (algorithm == "Ed") {
        signed_bytes = data;
    } else if (algorithm == "ED") {
        signed_bytes.resize(crypto_generichash_BYTES_MAX);
        crypto_generichash(reinterpret_cast<unsigned char *>(signed_bytes.data()), size_t(signed_bytes.size()),
                           reinterpret_cast<const unsigned char *>(data.constData()), quint64(data.size()), nullptr, 0);
    } else {
        return false;
    }
    const QByteArray global_signature = decoded(lines[3]);
    return global_signature.size() == crypto_sign_BYTES && ed25519_valid(data_signature, signed_bytes, key)
        && ed25519_valid(global_signature, data_signature + lines[2].mid(trusted_prefix.size()), key);
}

UpdateInfo verify_update(const UpdateInfo &offered, const QString &public_key, const QString &current_version,
                         const QString &platform)
{
    const std::optional<UpdateKey> key = _read_public_key(public_key);
    if (public_key.trimmed().isEmpty() || !key)
        refuse("This build has no usable update key, so it offers no updates.");
    if (offered.manifest.isEmpty() || offered.manifest_signature.isEmpty())
        refuse("The update is not signed, so Murmex will not install it.");
    const QByteArray manifest = offered.manifest.toUtf8();
    if (!_signature_valid(manifest, offered.manifest_signature.toUtf8(), *key))
        refuse("The update's signature is not valid, so Murmex will not install it.");

    // Signed by our key from here on; the checks below keep a mistake in a release from being installed.
    const Json text = Json::parse(manifest.constData(), manifest.constData() + manifest.size(), nullptr, false);
    const auto member = [&](const char *name) {
        return text.is_object() && text.contains(name) && text.at(name).is_string()
            ? QString::fromStdString(text.at(name).get<std::string>())
            : QString();
    };
    if (!text.is_object() || member("product") != QLatin1String("murmex"))
        refuse("The signed file does not describe a Murmex update.");
    if (member("platform") != platform.trimmed().toLower())
        refuse("The signed update is meant for another platform.");
    const QString version = member("version").trimmed();
    if (!is_newer_version(current_version, version))
        refuse("The signed update is not newer than this version, so Murmex will not install it.");
    const QString file = member("file");
    if (!_is_plain_name(file, true))
        refuse("The signed update names its package with a path, not a plain file name.");
    static const QRegularExpression digest(QStringLiteral("^[0-9a-f]{64}$"));
    const Json *size = text.contains("size") ? &text.at("size") : nullptr;
    if (!size || !size->is_number_unsigned() || size->get<quint64>() > quint64(MAX_PACKAGE_SIZE)
        || !digest.match(member("sha256")).hasMatch())
        refuse("The signed update does not give its package's size and digest.");

    UpdateInfo update = offered;
    update.latest_version = version;
    update.package_name = file;
    update.package_size = qint64(size->get<quint64>());
    update.sha256 = member("sha256");
    update.asset_type = member("assetType").trimmed().toLower();
    if (update.asset_type.isEmpty())
        update.asset_type = QStringLiteral("exe");
    update.installer_args = member("installerArgs").trimmed();
    return update;
}

} // namespace murmex::service
