#include "fakes/fake_web_service.h"
#include "service/update_service.h"
#include "service/website_client.h"
#include "service_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace murmex::service;
using murmex::fakes::FakeAnswer;
using murmex::fakes::FakeWebService;
using murmex::service::testing::parse;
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
             { "restart_required", info.restart_required } };
}

FakeAnswer answer(int status, const QByteArray &body, const QByteArray &content_type = "application/json")
{
    FakeAnswer result;
    result.status = status;
    result.body = body;
    result.content_type = content_type;
    return result;
}

QByteArray read_all(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

FakeAnswer package(qint64 size)
{
    FakeAnswer result;
    result.content_type = "application/octet-stream";
    result.generated_size = size;
    return result;
}

QString raised_message(const std::function<void()> &call)
{
    try {
        call();
    } catch (const WebsiteAPIError &error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("<nothing raised>");
}

const qint64 PACKAGE_SIZE = 700000;

} // namespace

class TestUpdateService : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeWebService> _service;
    QTemporaryDir _temp;
    QString _updates;

    UpdateInfo package_info(const QString &path, const QString &sha256)
    {
        UpdateInfo info;
        info.latest_version = "2.0.0";
        info.download_url = _service->base_url() + path;
        info.sha256 = sha256;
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
    }

    void init()
    {
        QDir(_updates).removeRecursively();
        _service = std::make_unique<FakeWebService>();
        QVERIFY(_service->start());
    }

    void cleanup() { _service.reset(); }

    void version_comparison_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<bool>("newer");
        QTest::newRow("minor counts as a number") << "1.9.9"
                                                  << "1.10.0" << true;
        QTest::newRow("missing pieces are zero") << "1.9.9"
                                                 << "2" << true;
        QTest::newRow("1.2 equals 1.2.0") << "1.2.0"
                                          << "1.2" << false;
        QTest::newRow("fourth piece ignored") << "1.2.3"
                                              << "1.2.3.9" << false;
        QTest::newRow("every digit of a piece counts") << "1.2.4"
                                                       << "1.2.3rc1" << true;
        QTest::newRow("prefix and suffix dropped") << "1.2.2"
                                                   << " v1.2.3-beta " << true;
        QTest::newRow("empty piece reads zero") << "1.0.2"
                                                << "1..3" << true;
        QTest::newRow("older") << "2.0.0"
                               << "1.99.99" << false;
        QTest::newRow("empty latest") << "0.0.1"
                                      << "" << false;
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
        COMPARE_JSON(subset(as_json(get_update_info(current, " Linux ", "", _service->base_url())), wanted), wanted);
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
        if (dripped)
            given.delivery = murmex::fakes::Delivery::drip;
        _service->set_answer("/api/app-update", given);
        QCOMPARE(raised_message([&] { get_update_info("1.0.0", "linux", "stable", _service->base_url()); }), message);
    }

    void text_member_given_as_a_number_fails_with_a_conversion_error()
    {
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
        UpdateInfo info;
        info.download_url = _service->base_url() + "/files/murmex.exe";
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

    void download_verifies_and_keeps_the_package()
    {
        // Given an update check whose digest is upper case with spaces, and a package behind a redirect
        const QByteArray digest = FakeWebService::generated_sha256(PACKAGE_SIZE).toUpper();
        const Json check = { { "latestVersion", "2.0.0" },
                             { "sha256", "  " + digest.toStdString() + "  " },
                             { "downloadUrl", _service->base_url().toStdString() + "/dl/Setup-2.0.0.exe?build=7" } };
        _service->set_answer("/api/app-update", answer(200, QByteArray::fromStdString(check.dump())));
        FakeAnswer moved = answer(302, "<html>Moved</html>", "text/html");
        moved.headers = { { "Location", "/files/package.bin" } };
        _service->set_answer("/dl/Setup-2.0.0.exe", moved);
        _service->set_answer("/files/package.bin", package(PACKAGE_SIZE));
        // When it is checked and downloaded
        const UpdateInfo info = get_update_info("1.0.0", "linux", "stable", _service->base_url());
        const QString path = download_update_asset(info);
        // Then the file sits in murmex_updates under the address's name, with the whole body
        QCOMPARE(path, QDir(_updates).filePath("Setup-2.0.0.exe"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), FakeWebService::generated_bytes(0, PACKAGE_SIZE));
    }

    void download_failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("sha256");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("file_left");
        const QString good = FakeWebService::generated_sha256(PACKAGE_SIZE);
        QTest::newRow("404 creates no file") << 404 << good << "Failed to download update package." << false;
        QTest::newRow("500 creates no file") << 500 << good << "Failed to download update package." << false;
        // A package that fails verification never takes the name, so nothing can launch it.
        QTest::newRow("digest differs") << 200 << QString(64, 'a') << "Downloaded update failed checksum verification."
                                        << false;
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
        QCOMPARE(QDir(_updates).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    }

    void only_web_addresses_are_downloaded_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("file") << "file:///etc/passwd";
        QTest::newRow("ftp") << "ftp://127.0.0.1/murmex.exe";
        QTest::newRow("data") << "data:application/octet-stream;base64,AAAA";
        QTest::newRow("no scheme") << "/files/murmex.exe";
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
        QVERIFY(QFile::link(outside, QDir(_updates).filePath("murmex.exe")));
        const QString path = download_update_asset(package_info("/files/murmex.exe", digest));
        QCOMPARE(path, QDir(_updates).filePath("murmex.exe"));
        QVERIFY(!QFileInfo(path).isSymLink());
        QCOMPARE(read_all(outside), QByteArray("keep"));
        QCOMPARE(QFile::permissions(_updates) & QFileDevice::Permissions(0x0077), QFileDevice::Permissions());
    }

    void unsafe_folder_is_refused_data()
    {
        QTest::addColumn<bool>("link");
        QTest::newRow("a link") << true;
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
            QCOMPARE(::chmod(QFile::encodeName(QDir(dest).filePath("murmex_updates")).constData(), 0777), 0);
        }
        _service->set_answer("/files/murmex.exe", package(1000));
        QCOMPARE(raised_message([&] {
                     download_update_asset(package_info("/files/murmex.exe", FakeWebService::generated_sha256(1000)),
                                           dest);
                 }),
                 QString("The update folder is not safe to use."));
        QCOMPARE(QDir(QDir(dest).filePath("murmex_updates")).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void oversized_package_is_refused()
    {
        _service->set_answer("/files/murmex.exe", package(PACKAGE_SIZE));
        QCOMPARE(raised_message([&] {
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

    void windows_plain_names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("plain_on_windows");
        QTest::newRow("ordinary") << "Setup-2.0.0.exe" << true;
        QTest::newRow("data stream") << "Setup.exe:hidden" << false;
        QTest::newRow("device") << "CON" << false;
        QTest::newRow("device with extension") << "nul.exe" << false;
        QTest::newRow("numbered device") << "com1.msi" << false;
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
        QVERIFY(_is_plain_name(name, false));
    }

    void download_without_address_or_peer()
    {
        UpdateInfo info;
        QCOMPARE(raised_message([&] { download_update_asset(info); }), QString("Update download URL is missing."));
        info.download_url = "http://127.0.0.1:1/murmex.exe";
        QCOMPARE(raised_message([&] { download_update_asset(info); }), QString("Failed to download update package."));
        QVERIFY(!QFile::exists(QDir(_updates).filePath("murmex.exe")));
    }

    void file_name_is_never_a_path_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("name");
        QTest::newRow("query cut") << "https://x.test/dl/Setup-2.0.0.exe?build=7&a=/b"
                                   << "2.0.0"
                                   << "Setup-2.0.0.exe";
        QTest::newRow("no name") << "https://x.test/dl/"
                                 << "2.0.0"
                                 << "murmex-2.0.0.exe";
        QTest::newRow("dot") << "https://x.test/dl/."
                             << "2.0.0"
                             << "murmex-2.0.0.exe";
        QTest::newRow("dot dot") << "https://x.test/dl/..?x=1"
                                 << "2.0.0"
                                 << "murmex-2.0.0.exe";
        QTest::newRow("encoded slash") << "https://x.test/dl/..%2F..%2F.bashrc"
                                       << "2.0.0"
                                       << "murmex-2.0.0.exe";
        QTest::newRow("encoded backslash") << "https://x.test/dl/..%5c..%5cevil.exe"
                                           << "2.0.0"
                                           << "murmex-2.0.0.exe";
        QTest::newRow("backslash") << "https://x.test/dl/..\\evil.exe"
                                   << "2.0.0"
                                   << "murmex-2.0.0.exe";
        QTest::newRow("control character") << "https://x.test/dl/a\nb.exe"
                                           << "2.0.0"
                                           << "murmex-2.0.0.exe";
        QTest::newRow("hostile version") << "https://x.test/dl/"
                                         << "../../x\\%2F\t"
                                         << "murmex-.._.._x___.exe";
    }

    void file_name_is_never_a_path()
    {
        QFETCH(QString, url);
        QFETCH(QString, version);
        QFETCH(QString, name);
        QCOMPARE(_download_file_name(url, version), name);
    }

    void hostile_address_downloads_inside_the_folder()
    {
        const QByteArray digest = FakeWebService::generated_sha256(1000);
        FakeAnswer served = package(1000);
        _service->set_default_answer(served);
        const QString path = download_update_asset(package_info("/dl/..%2F..%2Fescaped.exe", digest));
        QCOMPARE(path, QDir(_updates).filePath("murmex-2.0.0.exe"));
        QVERIFY(!QFile::exists(QDir(_temp.path()).filePath("escaped.exe")));
    }

    void installer_commands_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("asset_type");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        const QString path = "/u/murmex_updates/pkg";
        const QStringList extra { "/S", "/D=C:\\Apps" };
        QTest::newRow("windows msi") << "windows"
                                     << "msi"
                                     << "msiexec" << QStringList { "/i", QDir::toNativeSeparators(path) } + extra
                                     << "Installer launched.";
        QTest::newRow("windows zip opens the folder")
            << "windows"
            << "zip"
            << "explorer" << QStringList { QDir::toNativeSeparators("/u/murmex_updates") } << "Installer launched.";
        QTest::newRow("windows program") << "windows"
                                         << "exe" << path << extra << "Installer launched.";
        QTest::newRow("mac") << "mac"
                             << "msi"
                             << "open" << QStringList { path } << "Opened downloaded update.";
        QTest::newRow("linux") << "linux"
                               << "zip"
                               << "xdg-open" << QStringList { path } << "Opened downloaded update.";
    }

    void installer_commands()
    {
        QFETCH(QString, platform);
        QFETCH(QString, asset_type);
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        UpdateInfo info;
        info.asset_type = asset_type;
        info.installer_args = "/S  /D=C:\\Apps";
        const InstallerCommand command = _installer_command("/u/murmex_updates/pkg", info, platform);
        QCOMPARE(command.program, program);
        QCOMPARE(command.arguments, arguments);
        QCOMPARE(command.message, message);
        QCOMPARE(command.working_folder.isEmpty(), platform != "windows");
    }

    void launch_opens_the_package_with_xdg_open()
    {
        // Given a recording xdg-open first on PATH and a package whose name a shell would misread
        const QString bin = QDir(_temp.path()).filePath("bin");
        QVERIFY(QDir().mkpath(bin));
        const QString record = QDir(_temp.path()).filePath("xdg-open.args");
        QFile script(QDir(bin).filePath("xdg-open"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record.toUtf8() + "'; done\n");
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        const QByteArray old_path = qgetenv("PATH");
        qputenv("PATH", bin.toUtf8() + ":" + old_path);
        QVERIFY(QDir().mkpath(_updates));
        const QString package_path = QDir(_updates).filePath("murmex 2.0; touch pwned.exe");
        QFile package_file(package_path);
        QVERIFY(package_file.open(QIODevice::WriteOnly));
        package_file.close();
        // When it is launched
        const QString message = launch_update_installer(package_path, UpdateInfo());
        qputenv("PATH", old_path);
        // Then xdg-open got the path as its one argument
        QCOMPARE(message, QString("Opened downloaded update."));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
        QFile recorded(record);
        QVERIFY(recorded.open(QIODevice::ReadOnly));
        QCOMPARE(recorded.readAll(), package_path.toUtf8() + "\n");
    }

    void launch_of_a_missing_file_starts_nothing()
    {
        const QString missing = QDir(_updates).filePath("gone.exe");
        QCOMPARE(raised_message([&] { launch_update_installer(missing, UpdateInfo()); }),
                 QString("Update package was not found on disk."));
    }
};

QTEST_GUILESS_MAIN(TestUpdateService)
#include "test_update_service.moc"
