#include "fakes/fake_web_service.h"
#include "fakes/release_signer.h"
#include "service/update_manifest.h"
#include "service/update_service.h"
#include "service/website_client.h"
#include "service_test_support.h"
#include "support/read_all.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using murmex::test_support::read_all;

using namespace murmex::service;
using murmex::fakes::FakeAnswer;
using murmex::fakes::FakeWebService;
using murmex::fakes::ReleaseSigner;
using murmex::fakes::SignedManifest;
using murmex::service::testing::parse;
using murmex::service::testing::raised_message;
using murmex::service::testing::subset;

namespace
{

Json as_json(const UpdateInfo &info)
{
    return { { "update_available", info.update_available },
             { "latest_version", info.latest_version.toStdString() },
             { "download_url", info.download_url.toStdString() },
             { "notes", info.notes.toStdString() },
             { "mandatory", info.mandatory },
             { "published_at", info.published_at.toStdString() },
             { "asset_type", info.asset_type.toStdString() },
             { "sha256", info.sha256.toStdString() },
             { "installer_args", info.installer_args.toStdString() },
             { "restart_required", info.restart_required },
             { "manifest", info.manifest.toStdString() },
             { "manifest_signature", info.manifest_signature.toStdString() } };
}

// Fills in only the plain parts of an answer; tests that need a redirect or slow delivery set
// those members on the result.
FakeAnswer answer(int status, const QByteArray &body, const QByteArray &content_type = "application/json")
{
    FakeAnswer result;
    result.status = status;
    result.body = body;
    result.content_type = content_type;
    return result;
}

// The body is described by its size alone. FakeWebService computes the matching bytes and digest
// from the same number, so no test has to hold a package of its own.
FakeAnswer package(qint64 size)
{
    FakeAnswer result;
    result.content_type = "application/octet-stream";
    result.generated_size = size;
    return result;
}

const qint64 PACKAGE_SIZE = 700000;

} // namespace

class TestUpdateService : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeWebService> _service;
    QTemporaryDir _temp;
    QString _updates;
    ReleaseSigner _signer;

    // An update as verify_update leaves it, with the package's size unknown.
    UpdateInfo package_info(const QString &path, const QString &sha256, const QString &name = "murmex.exe")
    {
        UpdateInfo info;
        info.latest_version = "2.0.0";
        info.download_url = _service->base_url() + path;
        info.sha256 = sha256;
        info.package_name = name;
        return info;
    }

private slots:
    void initTestCase()
    {
        // The download folder lives in the account's cache folder; keep it inside this test's own.
        QVERIFY(_temp.isValid());
        qputenv("TMPDIR", _temp.path().toUtf8());
        qputenv("XDG_CACHE_HOME", QDir(_temp.path()).filePath("cache").toUtf8());
        _updates = _default_download_folder();
        QCOMPARE(_updates, QDir(_temp.path()).filePath("cache/Murmex/murmex_updates"));
        QVERIFY(_signer.create(QDir(_temp.path()).filePath("release")));
    }

    void init()
    {
        // The folder is deleted, not just emptied, so a download has to create it itself. Links
        // and files left by an earlier test go with it.
        QDir(_updates).removeRecursively();
        _service = std::make_unique<FakeWebService>();
        QVERIFY(_service->start());
    }

    // Qt Test calls this after a failed test too, so no service outlives its test.
    void cleanup() { _service.reset(); }

    void update_check_reads_the_answer_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("computed: newer with an address")
            << "1.2.9" << QByteArray(R"({"latestVersion": "1.3.0", "downloadUrl": "x.test/a.exe"})")
            << QByteArray(R"({"update_available": true, "latest_version": "1.3.0"})");
        QTest::newRow("computed: no address")
            << "1.2.9" << QByteArray(R"({"latestVersion": "1.3.0", "downloadUrl": ""})")
            << QByteArray(R"({"update_available": false})");
        QTest::newRow("computed: not newer")
            << "1.3.0" << QByteArray(R"({"latestVersion": "1.3", "downloadUrl": "x.test/a.exe"})")
            << QByteArray(R"({"update_available": false})");
        QTest::newRow("boolean given wins") << "1.2.9" << QByteArray(R"({"updateAvailable": true})")
                                            << QByteArray(R"({"update_available": true, "download_url": ""})");
        QTest::newRow("string is not a boolean")
            << "1.2.9" << QByteArray(R"({"updateAvailable": "yes", "latestVersion": "1.0.0", "downloadUrl": "u"})")
            << QByteArray(R"({"update_available": false})");
        QTest::newRow("empty object gives the defaults")
            << " 1.2.9 " << QByteArray("{}")
            << QByteArray(R"({"update_available": false, "latest_version": "1.2.9", "download_url": "",
                "notes": "", "mandatory": false, "published_at": "", "asset_type": "exe", "sha256": "",
                "installer_args": "", "restart_required": true})");
        // The signature covers every byte of the manifest, spaces and line ends included.
        const Json manifest = { { "manifest", " {\"version\": \"2.0.0\"}\n" }, { "manifestSignature", "a\nb\n" } };
        QTest::newRow("manifest kept byte for byte")
            << "1.0.0" << QByteArray::fromStdString(manifest.dump())
            << QByteArray::fromStdString(Json({ { "manifest", manifest["manifest"] },
                                                { "manifest_signature", manifest["manifestSignature"] } })
                                             .dump());
        QTest::newRow("trimmed and lower-cased")
            << "1.0.0" << QByteArray(R"({"latestVersion": " 2.0.0 ", "assetType": " MSI ", "sha256": " ABCDEF ",
                "installerArgs": " /S ", "notes": " New ", "mandatory": 1, "restartRequired": null,
                "publishedAt": " 2026-01-01 "})")
            << QByteArray(R"({"latest_version": "2.0.0", "asset_type": "msi", "sha256": "abcdef",
                "installer_args": "/S", "notes": "New", "mandatory": true, "restart_required": false,
                "published_at": "2026-01-01"})");
    }

    void update_check_reads_the_answer()
    {
        QFETCH(QString, current);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, expected);
        _service->set_answer("/api/app-update", answer(200, body));
        const Json wanted = parse(expected);
        // The platform is passed with blanks and a capital, and the channel is empty; the query
        // checked below must hold "linux" and the default "stable".
        COMPARE_JSON(subset(as_json(get_update_info(current, " Linux ", "", _service->base_url())), wanted), wanted);
        // Compares the query as sent, so the order of the parameters is fixed too.
        QCOMPARE(_service->received().front().raw_query,
                 QByteArray("currentVersion=" + current.trimmed().toUtf8() + "&platform=linux&channel=stable"));
    }

    void update_check_failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("dripped");
        QTest::newRow("500") << 500 << QByteArray("{}") << "Unable to check for updates right now." << false;
        QTest::newRow("HTML") << 200 << QByteArray("<html></html>") << "Update check returned an invalid response."
                              << false;
        QTest::newRow("array") << 200 << QByteArray("[1]") << "Update check returned an unexpected payload." << false;
        // The settings window's check ends within its deadline however slowly the bytes come.
        QTest::newRow("drips bytes") << 200 << QByteArray(100000, ' ') + "{}"
                                     << "Unable to check for updates right now." << true;
    }

    void update_check_failures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QFETCH(bool, dripped);
        murmex::fakes::FakeAnswer given = answer(status, body);
        // The dripped body is valid JSON, blanks followed by an empty object. A client that waited
        // for all of it would succeed, so the expected error can come only from the deadline.
        if (dripped)
            given.delivery = murmex::fakes::Delivery::drip;
        _service->set_answer("/api/app-update", given);
        QCOMPARE(raised_message([&] { get_update_info("1.0.0", "linux", "stable", _service->base_url()); }), message);
    }

    void text_member_given_as_a_number_fails_with_a_conversion_error()
    {
        // The version must be a string. A number is not converted but raises
        // ResponseConversionError, so callers of get_update_info have two kinds of error to
        // expect.
        _service->set_answer("/api/app-update", answer(200, R"({"latestVersion": 2})"));
        QVERIFY_THROWS_EXCEPTION(ResponseConversionError,
                                 get_update_info("1.0.0", "linux", "stable", _service->base_url()));
    }

    void download_folder_that_cannot_be_made_fails_with_the_system_text()
    {
        // A file where the folder should be
        const QString blocked = QDir(_temp.path()).filePath("blocked");
        QFile file(blocked);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        UpdateInfo info = package_info("/files/murmex.exe", QString(64, 'a'));
        try {
            download_update_asset(info, blocked);
            QFAIL("no error raised");
        } catch (const WebsiteAPIError &error) {
            QFAIL(error.what());
        } catch (const std::runtime_error &error) {
            QCOMPARE(QString::fromUtf8(error.what()), QString("Not a directory"));
        }
        QVERIFY(_service->received().isEmpty());
    }

    // Given an update answer carrying a package's manifest signed with scripts/release-sign, and the package behind a
    // redirect, when it is checked, verified and downloaded, then the file sits in murmex_updates under its signed
    // name with the whole body; a package of another size than the signed one is refused.
    void signed_package_downloads_under_its_signed_name_data()
    {
        QTest::addColumn<qint64>("served");
        QTest::addColumn<QString>("message");
        QTest::newRow("as signed") << PACKAGE_SIZE << "";
        QTest::newRow("longer") << PACKAGE_SIZE + 1 << "Update package is larger than allowed.";
        QTest::newRow("shorter") << PACKAGE_SIZE - 1 << "Downloaded update does not have the size it was signed with.";
    }
    void signed_package_downloads_under_its_signed_name()
    {
        QFETCH(qint64, served);
        QFETCH(QString, message);
        const QString release = QDir(_temp.path()).filePath("murmex-2.0.0.deb");
        {
            QFile file(release);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(FakeWebService::generated_bytes(0, PACKAGE_SIZE));
        }
        const SignedManifest signed_manifest = _signer.sign_package(release, "2.0.0", "linux", "deb");
        QVERIFY(!signed_manifest.signature.isEmpty());
        const Json check = { { "latestVersion", "2.0.0" },
                             { "manifest", signed_manifest.manifest.toStdString() },
                             { "manifestSignature", signed_manifest.signature.toStdString() },
                             { "downloadUrl", _service->base_url().toStdString() + "/dl/latest?build=7" } };
        _service->set_answer("/api/app-update", answer(200, QByteArray::fromStdString(check.dump())));
        FakeAnswer moved = answer(302, "<html>Moved</html>", "text/html");
        moved.headers = { { "Location", "/files/package.bin" } };
        _service->set_answer("/dl/latest", moved);
        _service->set_answer("/files/package.bin", package(served));

        const UpdateInfo info = verify_update(get_update_info("1.0.0", "linux", "stable", _service->base_url()),
                                              _signer.public_key(), "1.0.0", "linux");
        QString raised;
        QString path;
        try {
            path = download_update_asset(info);
        } catch (const WebsiteAPIError &error) {
            raised = QString::fromUtf8(error.what());
        }
        QCOMPARE(raised, message);
        if (!message.isEmpty()) {
            QCOMPARE(QDir(_updates).entryList(QDir::Files | QDir::Hidden), QStringList());
            return;
        }
        QCOMPARE(path, QDir(_updates).filePath("murmex-2.0.0.deb"));
        QCOMPARE(read_all(path), FakeWebService::generated_bytes(0, PACKAGE_SIZE));
    }

    void download_failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("sha256");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("file_left");
        // The digest is right in the two rows with an error status, so only the status can make
        // them fail.
        const QString good = FakeWebService::generated_sha256(PACKAGE_SIZE);
        QTest::newRow("404 creates no file") << 404 << good << "Failed to download update package." << false;
        QTest::newRow("500 creates no file") << 500 << good << "Failed to download update package." << false;
        // A package that fails verification never takes the name, so nothing can launch it.
        QTest::newRow("digest differs") << 200 << QString(64, 'a') << "Downloaded update failed checksum verification."
                                        << false;
        // A missing digest counts as a failed verification; it does not switch the check off.
        QTest::newRow("no digest") << 200 << QString() << "Downloaded update failed checksum verification." << false;
    }

    void download_failures()
    {
        QFETCH(int, status);
        QFETCH(QString, sha256);
        QFETCH(QString, message);
        QFETCH(bool, file_left);
        FakeAnswer served = package(PACKAGE_SIZE);
        served.status = status;
        _service->set_answer("/files/murmex.exe", served);
        QCOMPARE(raised_message([&] { download_update_asset(package_info("/files/murmex.exe", sha256)); }), message);
        QCOMPARE(QFile::exists(QDir(_updates).filePath("murmex.exe")), file_left);
        // Hidden and system files are listed as well, so a partial download left under another
        // name would show. A folder that was never created also gives an empty list.
        QCOMPARE(QDir(_updates).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    }

    void only_web_addresses_are_downloaded_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("file") << "file:///etc/passwd";
        QTest::newRow("ftp") << "ftp://127.0.0.1/murmex.exe";
        QTest::newRow("data") << "data:application/octet-stream;base64,AAAA";
        QTest::newRow("no scheme") << "/files/murmex.exe";
        // Plain http is for this machine only, where the tests' service listens.
        QTest::newRow("http elsewhere") << "http://murmex.test/murmex.exe";
        QTest::newRow("http to a private address") << "http://192.168.1.20/murmex.exe";
    }
    void only_web_addresses_are_downloaded()
    {
        QFETCH(QString, url);
        UpdateInfo info;
        info.latest_version = "2.0.0";
        info.download_url = url;
        info.sha256 = QString(64, 'a');
        QCOMPARE(raised_message([&] { download_update_asset(info); }),
                 QString("Update download address is not supported."));
        QVERIFY(!QFile::exists(QDir(_updates).filePath("passwd")));
    }

    // Given a package address on this machine that redirects to plain http on another host, when it is downloaded,
    // then nothing is fetched from there.
    void redirect_to_plain_http_elsewhere_is_refused()
    {
        FakeWebService elsewhere;
        QVERIFY(elsewhere.start(0, "127.0.0.2"));
        elsewhere.set_answer("/murmex.exe", package(1000));
        FakeAnswer moved = answer(302, "", "text/html");
        moved.headers = { { "Location", (elsewhere.base_url() + "/murmex.exe").toUtf8() } };
        _service->set_answer("/files/murmex.exe", moved);
        QCOMPARE(raised_message([&] {
                     download_update_asset(package_info("/files/murmex.exe", FakeWebService::generated_sha256(1000)));
                 }),
                 QString("Update download address is not supported."));
        QCOMPARE(QDir(_updates).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // Given links planted in the package folder at the package's name, when the package is downloaded, then the
    // links are replaced, never followed, and the folder is the account's alone.
    void planted_link_is_never_followed()
    {
        const QByteArray digest = FakeWebService::generated_sha256(1000);
        _service->set_answer("/files/murmex.exe", package(1000));
        QVERIFY(QDir().mkpath(_updates));
        const QString outside = QDir(_temp.path()).filePath("outside.txt");
        {
            QFile file(outside);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("keep");
        }
        // The link carries the name the package will get and points to a file outside the folder.
        // Opening that name for writing would overwrite "keep" in the other file.
        QVERIFY(QFile::link(outside, QDir(_updates).filePath("murmex.exe")));
        const QString path = download_update_asset(package_info("/files/murmex.exe", digest));
        QCOMPARE(path, QDir(_updates).filePath("murmex.exe"));
        // Both checks are needed: the name must now be a real file, and the link's old target must
        // be unchanged.
        QVERIFY(!QFileInfo(path).isSymLink());
        QCOMPARE(read_all(outside), QByteArray("keep"));
        // The mask 0x0077 covers the read, write and execute bits of the group and of all others;
        // none may be set, although mkpath above created the folder with the default rights.
        QCOMPARE(QFile::permissions(_updates) & QFileDevice::Permissions(0x0077), QFileDevice::Permissions());
    }

    void unsafe_folder_is_refused_data()
    {
        QTest::addColumn<bool>("link");
        QTest::newRow("a link") << true;
        // Only root can give a folder to another account, so for other users this row is left out.
        if (::geteuid() == 0)
            QTest::newRow("another account's folder") << false;
    }
    void unsafe_folder_is_refused()
    {
        QFETCH(bool, link);
        QTemporaryDir elsewhere;
        const QString folder = QDir(elsewhere.path()).filePath("murmex_updates");
        const QString dest = QDir(_temp.path()).filePath("dest");
        QVERIFY(QDir().mkpath(dest));
        // The dest folder lasts for the whole run, as init clears only the update folder. The link
        // row leaves a link whose target is gone with its temporary folder, which the next line
        // removes; this line handles a real folder.
        QDir(QDir(dest).filePath("murmex_updates")).removeRecursively();
        QFile::remove(QDir(dest).filePath("murmex_updates"));
        if (link) {
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(QFile::link(folder, QDir(dest).filePath("murmex_updates")));
        } else {
            QVERIFY(QDir().mkpath(QDir(dest).filePath("murmex_updates")));
            const struct passwd *other = ::getpwnam("nobody");
            QVERIFY(other);
            QCOMPARE(::chown(QFile::encodeName(QDir(dest).filePath("murmex_updates")).constData(), other->pw_uid,
                             other->pw_gid),
                     0);
            // With these rights anyone could write here, so a refusal must come from the check of
            // the folder and not from a failed write.
            QCOMPARE(::chmod(QFile::encodeName(QDir(dest).filePath("murmex_updates")).constData(), 0777), 0);
        }
        _service->set_answer("/files/murmex.exe", package(1000));
        // The package and its digest match, which leaves the folder as the only reason to refuse.
        QCOMPARE(raised_message([&] {
                     download_update_asset(package_info("/files/murmex.exe", FakeWebService::generated_sha256(1000)),
                                           dest);
                 }),
                 QString("The update folder is not safe to use."));
        // If the folder is a link, this lists the target's content, so a file written through the
        // link would be found.
        QCOMPARE(QDir(QDir(dest).filePath("murmex_updates")).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void oversized_package_is_refused()
    {
        _service->set_answer("/files/murmex.exe", package(PACKAGE_SIZE));
        QCOMPARE(raised_message([&] {
                     // The limit is 699999 bytes for a package of 700000, one byte too many. The
                     // digest is correct, so only the size can be the reason, and the empty folder
                     // argument selects the default folder.
                     download_update_asset(
                         package_info("/files/murmex.exe", FakeWebService::generated_sha256(PACKAGE_SIZE)), {},
                         PACKAGE_SIZE - 1);
                 }),
                 QString("Update package is larger than allowed."));
        QCOMPARE(QDir(_updates).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // A package sent without its length is measured against the free space as it arrives.
    void free_space_is_watched_while_the_bytes_arrive_data()
    {
        QTest::addColumn<qint64>("room");
        QTest::addColumn<QString>("message");
        QTest::newRow("room for half of it")
            << PACKAGE_SIZE / 2 << "Not enough free disk space for the update package.";
        QTest::newRow("room for all of it") << 64 * PACKAGE_SIZE << "";
    }
    void free_space_is_watched_while_the_bytes_arrive()
    {
        QFETCH(qint64, room);
        QFETCH(QString, message);
        FakeAnswer served = package(PACKAGE_SIZE);
        served.announce_length = false;
        _service->set_answer("/files/murmex.exe", served);
        QVERIFY(QDir().mkpath(_updates));
        const qint64 margin = QStorageInfo(_updates).bytesAvailable() - room;
        QString raised;
        try {
            download_update_asset(package_info("/files/murmex.exe", FakeWebService::generated_sha256(PACKAGE_SIZE)), {},
                                  MAX_PACKAGE_SIZE, margin);
        } catch (const WebsiteAPIError &error) {
            raised = QString::fromUtf8(error.what());
        }
        QCOMPARE(raised, message);
        const QStringList expected = message.isEmpty() ? QStringList { "murmex.exe" } : QStringList();
        QCOMPARE(QDir(_updates).entryList(QDir::Files | QDir::Hidden), expected);
    }

    // Given a part left by a download that was cut off and the package of an earlier version, when a package is
    // verified, then it is the only file left.
    void only_the_newest_package_stays()
    {
        QVERIFY(QDir().mkpath(_updates));
        for (const char *name : { "Murmex-1.5.0.exe", "murmex.exe.Ab12Cd.part" }) {
            QFile file(QDir(_updates).filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("left");
        }
        _service->set_answer("/files/murmex.exe", package(1000));
        download_update_asset(package_info("/files/murmex.exe", FakeWebService::generated_sha256(1000)));
        QCOMPARE(QDir(_updates).entryList(QDir::Files | QDir::Hidden), QStringList { "murmex.exe" });
    }

    void download_without_address_or_peer()
    {
        UpdateInfo info;
        QCOMPARE(raised_message([&] { download_update_asset(info); }), QString("Update download URL is missing."));
        info.download_url = "http://127.0.0.1:1/murmex.exe";
        info.package_name = "murmex.exe";
        QCOMPARE(raised_message([&] { download_update_asset(info); }), QString("Failed to download update package."));
        QVERIFY(!QFile::exists(QDir(_updates).filePath("murmex.exe")));
    }

    // The signed name is checked when the manifest is verified; the download checks it again before it writes.
    void file_name_is_never_a_path_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("none") << "";
        QTest::newRow("dot dot") << "..";
        QTest::newRow("slash") << "../../.bashrc";
        QTest::newRow("backslash") << "..\\evil.exe";
        QTest::newRow("encoded slash") << "..%2F..%2F.bashrc";
        QTest::newRow("control character") << "a\nb.exe";
    }
    void file_name_is_never_a_path()
    {
        QFETCH(QString, name);
        _service->set_default_answer(package(1000));
        QCOMPARE(raised_message([&] {
                     download_update_asset(package_info("/files/x", FakeWebService::generated_sha256(1000), name));
                 }),
                 QString("Update package name is not a plain file name."));
        QVERIFY(_service->received().isEmpty());
        QVERIFY(!QFile::exists(QDir(_temp.path()).filePath(".bashrc")));
    }

    void hostile_address_downloads_inside_the_folder()
    {
        const QByteArray digest = FakeWebService::generated_sha256(1000);
        FakeAnswer served = package(1000);
        _service->set_default_answer(served);
        const QString path
            = download_update_asset(package_info("/dl/..%2F..%2Fescaped.exe", digest, "murmex-2.0.0.exe"));
        QCOMPARE(path, QDir(_updates).filePath("murmex-2.0.0.exe"));
        QVERIFY(!QFile::exists(QDir(_temp.path()).filePath("escaped.exe")));
    }
};

QTEST_GUILESS_MAIN(TestUpdateService)
#include "test_update_service.moc"
