/*
 * Checks when a signed update manifest is accepted, how versions are compared and which package
 * names pass. The main test builds a manifest for each row, signs it with one of two key pairs,
 * may damage the text, comment or signature, and then expects either an exact refusal message or
 * an update filled from the signed text. Both key pairs are created once in a temporary directory,
 * and they must exist before the tables are built, since one table signs a text while adding its
 * rows. The version and name tests call their helpers directly and need no signature.
 */
#include "fakes/release_signer.h"
#include "service/update_manifest.h"
#include "service/update_service.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace murmex::service;
using murmex::fakes::ReleaseSigner;

namespace
{

// Has the 64 hex characters of a SHA-256 and differs from the unsigned digest of 'e's offered
// below, so a comparison shows which of the two was used.
const QString DIGEST(64, QLatin1Char('c'));

// A manifest as scripts/release-sign writes it; members set to null in changes are left out.
QByteArray manifest(const Json &changes = Json::object())
{
    // The size is a JSON number and installerArgs is present but empty; the accepted rows check
    // that this empty value replaces the offered "/evil".
    Json text = { { "product", "murmex" },        { "version", "2.0.0" }, { "platform", "linux" },
                  { "file", "murmex-2.0.0.deb" }, { "size", 1000 },       { "sha256", DIGEST.toStdString() },
                  { "assetType", "deb" },         { "installerArgs", "" } };
    // A key that exists is overwritten and a new one is added, so { "size", "1000" } turns the
    // number into text while the other members stay valid.
    for (const auto &[name, value] : changes.items()) {
        if (value.is_null())
            text.erase(name);
        else
            text[name] = value;
    }
    // Equal changes give equal bytes, so two separate calls can supply a text and a signature that
    // match.
    return QByteArray::fromStdString(text.dump()) + "\n";
}

} // namespace

class TestUpdateSignature : public QObject
{
    Q_OBJECT

    QTemporaryDir _temp;
    // Its public key is the one handed to verify_update; _stranger makes well-formed signatures
    // that this key must not accept.
    ReleaseSigner _signer;
    ReleaseSigner _stranger;

    // Turns the outcome into a string: the error's message, or an empty string when the update is
    // accepted. Other exception types are not caught and fail the test.
    QString refusal(const UpdateInfo &offered, const QString &key, const QString &current = "1.0.0")
    {
        try {
            verify_update(offered, key, current, "linux");
        } catch (const WebsiteAPIError &error) {
            return QString::fromUtf8(error.what());
        }
        return {};
    }

private slots:
    // Qt Test runs this once, ahead of the tables and tests. The separate directories keep the two
    // key pairs apart, and "release" is read again by public_key_file_reads_as_its_key.
    void initTestCase()
    {
        QVERIFY(_temp.isValid());
        QVERIFY(_signer.create(QDir(_temp.path()).filePath("release")));
        QVERIFY(_stranger.create(QDir(_temp.path()).filePath("stranger")));
    }

    // The signing column is a keyword read by manifest_is_checked. A word it does not know signs
    // normally and damages nothing, so a misspelt keyword gives an untampered row. An empty
    // message means the update must be accepted.
    void manifest_is_checked_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("signing");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("message");
        const QString bad_signature = "The update's signature is not valid, so Murmex will not install it.";
        const QString not_newer = "The signed update is not newer than this version, so Murmex will not install it.";
        const QString path_name = "The signed update names its package with a path, not a plain file name.";
        const QString no_digest = "The signed update does not give its package's size and digest.";
        QTest::newRow("prehashed, as minisign signs by default") << manifest() << "prehashed"
                                                                 << "1.0.0" << QString();
        QTest::newRow("legacy signature") << manifest() << "legacy"
                                          << "1.0.0" << QString();
        QTest::newRow("unsigned") << manifest() << "none"
                                  << "1.0.0"
                                  << "The update is not signed, so Murmex will not install it.";
        QTest::newRow("signed by another key") << manifest() << "stranger"
                                               << "1.0.0" << bad_signature;
        QTest::newRow("changed after signing") << manifest() << "tampered text"
                                               << "1.0.0" << bad_signature;
        QTest::newRow("trusted comment changed") << manifest() << "tampered comment"
                                                 << "1.0.0" << bad_signature;
        QTest::newRow("signature bytes changed") << manifest() << "tampered signature"
                                                 << "1.0.0" << bad_signature;
        // The signature is valid here, but the signed 2.0.0 is below 2.1.0. The next row shows
        // that an equal version is refused as well.
        QTest::newRow("older version") << manifest() << "prehashed"
                                       << "2.1.0" << not_newer;
        QTest::newRow("same version") << manifest() << "prehashed"
                                      << "2.0.0" << not_newer;
        QTest::newRow("another platform") << manifest({ { "platform", "windows" } }) << "prehashed"
                                          << "1.0.0"
                                          << "The signed update is meant for another platform.";
        QTest::newRow("not a Murmex manifest") << manifest({ { "product", nullptr } }) << "prehashed"
                                               << "1.0.0"
                                               << "The signed file does not describe a Murmex update.";
        // The text is correctly signed, so the refusal has to come from reading it, not from the
        // signature check.
        QTest::newRow("not JSON") << QByteArray("version=2.0.0\n") << "prehashed"
                                  << "1.0.0"
                                  << "The signed file does not describe a Murmex update.";
        // The last two names are refused although the platform passed is "linux", whereas the
        // plain name check alone lets such names through when its Windows flag is false.
        const char *names[] = { "../../.bashrc", "dl/murmex.deb",     "..\\murmex.exe", "..", "",
                                "a\nb.deb",      "murmex.exe:stream", "nul.exe" };
        // Rows are labelled by index because some names are empty or hold a line break; "file name
        // 4" is the empty one.
        for (int index = 0; index < int(std::size(names)); ++index)
            QTest::addRow("file name %d", index) << manifest({ { "file", names[index] } }) << "prehashed"
                                                 << "1.0.0" << path_name;
        QTest::newRow("no size") << manifest({ { "size", nullptr } }) << "prehashed"
                                 << "1.0.0" << no_digest;
        // Text is not converted to a number, even when it holds only digits.
        QTest::newRow("size as text") << manifest({ { "size", "1000" } }) << "prehashed"
                                      << "1.0.0" << no_digest;
        QTest::newRow("short digest") << manifest({ { "sha256", "abc" } }) << "prehashed"
                                      << "1.0.0" << no_digest;
    }

    void manifest_is_checked()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, signing);
        QFETCH(QString, current);
        QFETCH(QString, message);
        UpdateInfo offered;
        offered.update_available = true;
        // The service's own words, which the signed ones replace.
        offered.latest_version = "7.0.0";
        offered.sha256 = QString(64, QLatin1Char('e'));
        offered.installer_args = "/evil";
        // The manifest has no address, so this value is expected to come through verification
        // unchanged.
        offered.download_url = "https://murmex.test/murmex-2.0.0.deb";
        offered.manifest = QString::fromUtf8(text);
        // The signature is made over the undamaged text; the tampered rows take the last branch
        // and are altered below.
        QByteArray signature = (signing == "legacy") ? _signer.sign(text, true)
            : (signing == "stranger")                ? _stranger.sign(text)
            : (signing == "none")                    ? QByteArray()
                                                     : _signer.sign(text);
        // Stops before the indexing below, because splitting an empty signature gives a single
        // line and lines[1] or lines[2] would be out of range.
        QVERIFY(signing == "none" || !signature.isEmpty());
        QList<QByteArray> lines = signature.split('\n');
        // Changes the version and the file name together, so the text remains a valid manifest and
        // only the signature can give it away.
        if (signing == "tampered text")
            offered.manifest.replace("2.0.0", "9.0.0");
        // In a minisign signature the third line is the trusted comment, covered by a second
        // signature of its own. The text's signature stays intact, so this row depends on that
        // second check.
        if (signing == "tampered comment")
            lines[2] += " channel:beta";
        // Swapping one base64 letter for another keeps the line decodable. Four characters carry
        // three bytes, so character 20 starts at byte 15, beyond the two algorithm bytes and eight
        // key id bytes and inside the signature itself.
        if (signing == "tampered signature")
            lines[1][20] = lines[1][20] == 'A' ? 'B' : 'A';
        offered.manifest_signature = QString::fromUtf8(lines.join('\n'));

        QCOMPARE(refusal(offered, _signer.public_key(), current), message);
        if (!message.isEmpty()) {
            return;
        }
        // Verifies again because refusal() drops the returned update.
        const UpdateInfo update = verify_update(offered, _signer.public_key(), current, "linux");
        QCOMPARE(update.latest_version, QString("2.0.0"));
        QCOMPARE(update.package_name, QString("murmex-2.0.0.deb"));
        QCOMPARE(update.package_size, 1000);
        QCOMPARE(update.sha256, DIGEST);
        QCOMPARE(update.asset_type, QString("deb"));
        QCOMPARE(update.installer_args, QString());
        QCOMPARE(update.download_url, offered.download_url);
    }

    void version_comparison_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<bool>("newer");
        // As text "1.10.0" would sort before "1.9.9"; as numbers 10 is above 9.
        QTest::newRow("minor counts as a number") << "1.9.9"
                                                  << "1.10.0" << true;
        QTest::newRow("missing pieces are zero") << "1.9.9"
                                                 << "2" << true;
        QTest::newRow("1.2 equals 1.2.0") << "1.2.0"
                                          << "1.2" << false;
        QTest::newRow("fourth piece ignored") << "1.2.3"
                                              << "1.2.3.9" << false;
        // The digits of "3rc1" are joined to 31, which is above 4.
        QTest::newRow("every digit of a piece counts") << "1.2.4"
                                                       << "1.2.3rc1" << true;
        QTest::newRow("prefix and suffix dropped") << "1.2.2"
                                                   << " v1.2.3-beta " << true;
        QTest::newRow("empty piece reads zero") << "1.0.2"
                                                << "1..3" << true;
        QTest::newRow("older") << "2.0.0"
                               << "1.99.99" << false;
        // An empty version reads as 0.0.0, so it is never newer than 0.0.1.
        QTest::newRow("empty latest") << "0.0.1"
                                      << "" << false;
        // The middle piece exceeds a 64-bit integer; a wrapped value could fall below zero and
        // hide the newer version.
        QTest::newRow("huge piece does not wrap") << "1.0.0"
                                                  << "1.99999999999999999999999999.0" << true;
    }

    void version_comparison()
    {
        QFETCH(QString, current);
        QFETCH(QString, latest);
        QFETCH(bool, newer);
        QCOMPARE(is_newer_version(current, latest), newer);
    }

    void parsed_versions()
    {
        QCOMPARE(_parse_version("1.2.3rc1"), (Version { 1, 2, 31 }));
        QCOMPARE(_parse_version("1..3"), (Version { 1, 0, 3 }));
        QCOMPARE(_parse_version(""), (Version { 0, 0, 0 }));
    }

    void windows_plain_names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("plain_on_windows");
        QTest::newRow("ordinary") << "Setup-2.0.0.exe" << true;
        QTest::newRow("data stream") << "Setup.exe:hidden" << false;
        QTest::newRow("device") << "CON" << false;
        QTest::newRow("device with extension") << "nul.exe" << false;
        QTest::newRow("numbered device") << "com1.msi" << false;
        // The whole part before the extension has to match a device name, so "nul.exe" fails while
        // a word that merely begins with "con" passes.
        QTest::newRow("device-like word") << "console.exe" << true;
        QTest::newRow("trailing dot") << "Setup.exe." << false;
        QTest::newRow("trailing space") << "Setup.exe " << false;
        QTest::newRow("wildcard") << "Setup*.exe" << false;
    }
    void windows_plain_names()
    {
        QFETCH(QString, name);
        QFETCH(bool, plain_on_windows);
        QCOMPARE(_is_plain_name(name, true), plain_on_windows);
        // Every row must also pass without the Windows rules, so a new row needs a name that is
        // plain on other systems.
        QVERIFY(_is_plain_name(name, false));
    }

    // A build configured without a key, or with one that cannot be read, accepts nothing.
    void build_without_a_usable_key_accepts_nothing_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("none") << QString();
        QTest::newRow("not base64") << QString("not a key");
        // This line is proper base64, so decoding alone does not reject it; what it decodes to
        // must be checked too.
        QTest::newRow("a signature, not a key") << QString::fromUtf8(_signer.sign("x").split('\n')[1]);
    }
    void build_without_a_usable_key_accepts_nothing()
    {
        QFETCH(QString, key);
        UpdateInfo offered;
        offered.manifest = QString::fromUtf8(manifest());
        // Text and signature match and 2.0.0 is above the default current version, which leaves
        // the key as the only reason to refuse.
        offered.manifest_signature = QString::fromUtf8(_signer.sign(manifest()));
        QCOMPARE(refusal(offered, key), QString("This build has no usable update key, so it offers no updates."));
    }

    void public_key_file_reads_as_its_key()
    {
        QFile file(QDir(_temp.path()).filePath("release/murmex-update.pub"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The whole file, comment line included, must read as the same key as the single line from
        // public_key().
        const auto from_file = _read_public_key(QString::fromUtf8(file.readAll()));
        const auto from_line = _read_public_key(_signer.public_key());
        // Both results are optional, so this has to come before they are dereferenced.
        QVERIFY(from_file && from_line);
        QCOMPARE(from_file->key, from_line->key);
        // A minisign key id has 8 bytes and an Ed25519 public key has 32.
        QCOMPARE(from_file->id.size(), 8);
        QCOMPARE(from_file->key.size(), 32);
    }
};

QTEST_GUILESS_MAIN(TestUpdateSignature)
#include "test_update_signature.moc"
