#pragma once

#include "service/response_parsing.h"
#include "service/website_api_error.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The signed description of a release. Releases are signed offline with minisign (scripts/release-sign); the
// program trusts only the public key it was built with, never the service that sends the update.
namespace murmex::service
{

// A minisign public key: its 8-byte id and its 32-byte Ed25519 key.
struct UpdateKey {
    QByteArray id;
    QByteArray key;
};

// The key this build was configured with (MURMEX_UPDATE_PUBLIC_KEY); "" when it has none and so offers no updates.
QString builtin_update_key();

// Reads the base64 line of a minisign public key; the whole text of a .pub file works too.
std::optional<UpdateKey> _read_public_key(const QString &text);
// Whether signature_file, the text of a .minisig file, signs data with key: the signature of the data, plain
// ("Ed") or over its BLAKE2b-512 digest ("ED", minisign's default), and the global signature that covers the
// trusted comment.
bool _signature_valid(const QByteArray &data, const QByteArray &signature_file, const UpdateKey &key);

// The offered update as its signed manifest tells it: version, package name, size, digest, asset type and
// installer arguments come from the signed text alone; only the address and the notes come from the service.
// Refuses an unsigned or wrongly signed manifest, one for another platform, and a version that is not newer
// than current_version, with WebsiteAPIError and a sentence for the user.
UpdateInfo verify_update(const UpdateInfo &offered, const QString &public_key, const QString &current_version,
                         const QString &platform);

} // namespace murmex::service
