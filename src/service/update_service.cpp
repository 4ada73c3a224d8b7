#include "service/update_service.h"

#include "core/app_info.h"
#include "platform/process_environment.h"
#include "service/http_exchange.h"
#include "service/website_client.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace murmex::service
{

namespace
{

// Windows keeps these names for devices, with or without an extension.
bool is_reserved_device_name(const QString &name)
{
    // After the device word the name must end or go on with a dot, so con.exe matches and
    // console.exe does not. The superscript digits are listed because Windows treats them like 1,
    // 2 and 3 in port names.
    static const QRegularExpression reserved(
        QStringLiteral("^(con|prn|aux|nul|conin\\$|conout\\$|com[0-9\u00b9\u00b2\u00b3]|"
                       "lpt[0-9\u00b9\u00b2\u00b3])(\\..*)?$"),
        QRegularExpression::CaseInsensitiveOption);
    return reserved.match(name.trimmed()).hasMatch();
}

const QString WINDOWS_FORBIDDEN = QStringLiteral(":<>\"|?*");
// Names the version last handed to the installer or the desktop; lives beside the package.
const QString HANDED_OVER_FILE = QStringLiteral("handed-over-version");

} // namespace

// Accepts a name only if joining it to a folder yields one entry directly inside that folder.
// "setup-1.2.exe" passes everywhere, "a%2Fb.exe" nowhere, and "nul.txt" only without the Windows
// rules.
bool _is_plain_name(const QString &name, bool windows_rules)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // The name is cut from an address that was not decoded, so an encoded separator still appears
    // here as %2f or %5c.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QLatin1String("%2f"), Qt::CaseInsensitive)
        || name.contains(QLatin1String("%5c"), Qt::CaseInsensitive))
        return false;
    for (const QChar character : name) {
        if (character.unicode() < 0x20 || character.unicode() == 0x7f)
            return false;
        // A colon names a data stream of a file on Windows, and the others are refused by its file systems.
        if (windows_rules && WINDOWS_FORBIDDEN.contains(character))
            return false;
    }
    // Windows drops a trailing dot or space, so the name written would not be the name checked.
    if (windows_rules
        && (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')) || is_reserved_device_name(name)))
        return false;
    return true;
}

namespace
{

QString download_folder_of(const QString &dest_dir)
{
    return dest_dir.isEmpty() ? _default_download_folder() : QDir(dest_dir).filePath(QStringLiteral("murmex_updates"));
}

// The account's own folder for packages: created when missing, refused when it is a link, then closed to
// everyone else. Its owner is checked against a file this process creates in it.
QString prepare_download_folder(const QString &dest_dir)
{
    const QString folder = download_folder_of(dest_dir);
    std::error_code folder_error;
    std::filesystem::create_directories(folder.toStdString(), folder_error);
    if (folder_error)
        throw std::runtime_error(folder_error.message());
    const QFileInfo info(folder);
    if (info.isSymLink() || info.isJunction() || !info.isDir())
        throw WebsiteAPIError("The update folder is not safe to use.");
    return info.absoluteFilePath();
}

// Packages of earlier versions are never installed, so only the one just verified keeps its room.
void keep_only(const QString &folder, const QString &package)
{
    const QString kept = QFileInfo(package).fileName();
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (name != kept && name != HANDED_OVER_FILE)
            QFile::remove(QDir(folder).filePath(name));
    }
}

} // namespace

void discard_partial_downloads(const QString &dest_dir)
{
    try {
        const QDir folder(download_folder_of(dest_dir));
        for (const QString &name :
             folder.entryList({ QStringLiteral("*.part") }, QDir::Files | QDir::Hidden | QDir::System))
            QFile::remove(folder.filePath(name));
    } catch (const std::exception &) {
        // No folder: nothing was left.
    }
}

QString handed_over_version(const QString &dest_dir)
{
    try {
        QFile file(QDir(download_folder_of(dest_dir)).filePath(HANDED_OVER_FILE));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.read(256)).trimmed();
    } catch (const std::exception &) {
        return {};
    }
}

void remember_handed_over(const QString &version, const QString &dest_dir)
{
    QSaveFile file(QDir(prepare_download_folder(dest_dir)).filePath(HANDED_OVER_FILE));
    if (!file.open(QIODevice::WriteOnly) || file.write(version.toUtf8() + '\n') < 0 || !file.commit())
        throw std::runtime_error(file.errorString().toStdString());
}

QString _default_download_folder()
{
    // Per account, never the shared temporary folder, where another account could plant links or files first.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    // The location is empty when the system offers none, and a relative path would depend on the
    // current working directory.
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache))
        throw std::runtime_error("No folder of this account can hold update packages.");
    return QDir(QDir(cache).filePath(APP_NAME)).filePath(QStringLiteral("murmex_updates"));
}

bool _is_supported_download_url(const QString &download_url)
{
    const QUrl url(download_url.trimmed());
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (scheme == QLatin1String("https"))
        return true;
    // Plain http only to this machine, where the tests' web service runs: nothing on the way can read or change
    // it there. The signature would catch a changed package anyway; https keeps what is fetched private.
    const QString host = url.host().toLower();
    return scheme == QLatin1String("http")
        && (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1"));
}

namespace
{

QString file_digest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

UpdateInfo get_update_info(const QString &current_version, const QString &platform, const QString &channel,
                           const QString &base_url)
{
    // Blank words fall back to "windows" and "stable" in the query below, so the service is not
    // sent an empty platform or channel.
    const QString platform_word = platform.trimmed().toLower();
    const QString channel_word = channel.trimmed().toLower();
    const QUrl url = _url_with_query(
        _normalize_base_url(base_url) + QStringLiteral("/api/app-update"),
        { { QStringLiteral("currentVersion"), current_version.trimmed() },
          { QStringLiteral("platform"), platform_word.isEmpty() ? QStringLiteral("windows") : platform_word },
          { QStringLiteral("channel"), channel_word.isEmpty() ? QStringLiteral("stable") : channel_word } });
    const HttpResult result = _send_request("GET", url, UPDATE_TIMEOUT, UPDATE_DEADLINE);
    // A failed transfer and an error status get the same message, and neither body reaches the
    // parser, which expects an answer with a status below 400.
    if (!result.transferred || result.status >= 400)
        throw WebsiteAPIError("Unable to check for updates right now.");
    return _parse_update_info(result.body, current_version);
}

QString download_update_asset(const UpdateInfo &info, const QString &dest_dir, qint64 max_size, qint64 min_free_space,
                              const std::atomic<bool> *cancel)
{
    if (info.download_url.isEmpty())
        throw WebsiteAPIError("Update download URL is missing.");
    if (!_is_supported_download_url(info.download_url))
        throw WebsiteAPIError("Update download address is not supported.");
    // The name comes from the signed manifest; checked again here, as nothing else may be written.
    if (!_is_plain_name(info.package_name, true))
        throw WebsiteAPIError("Update package name is not a plain file name.");
    const QString folder = prepare_download_folder(dest_dir);
    discard_partial_downloads(dest_dir);
    const QString path = QDir(folder).filePath(info.package_name);
    // A package of an unknown size may be as large as any package.
    const qint64 expected_size = info.package_size >= 0 ? std::min(info.package_size, max_size) : max_size;

    // Written under a fresh name that no one else can have prepared (created exclusively, never through a link),
    // verified from the bytes as written, and only then renamed into place.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX.part"));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 written = 0;
    QString write_error;
    QString refusal;
    const QString NO_ROOM = QStringLiteral("Not enough free disk space for the update package.");
    QStorageInfo storage(folder);
    const auto room_for = [&](qint64 bytes) {
        storage.refresh();
        return !storage.isValid() || storage.bytesAvailable() < 0 || storage.bytesAvailable() - bytes >= min_free_space;
    };
    const auto on_data = [&](QNetworkReply &reply) {
        if (!file.isOpen()) {
            // Nothing is created before the service has agreed to send the package.
            if (_status_of(reply) >= 400) {
                reply.abort();
                return;
            }
            // Redirects may lead anywhere that https does; the address that answers is held to the same rule.
            if (!_is_supported_download_url(reply.url().toString())) {
                refusal = QStringLiteral("Update download address is not supported.");
                reply.abort();
                return;
            }
            const QVariant announced = reply.header(QNetworkRequest::ContentLengthHeader);
            const qint64 length = announced.isValid() ? announced.toLongLong() : 0;
            if (length > expected_size) {
                refusal = QStringLiteral("Update package is larger than allowed.");
                reply.abort();
                return;
            }
            if (!room_for(length)) {
                refusal = NO_ROOM;
                reply.abort();
                return;
            }
            if (!file.open()) {
                write_error = file.errorString();
                reply.abort();
                return;
            }
            if (QFileInfo(file.fileName()).ownerId() != QFileInfo(folder).ownerId()) {
                refusal = QStringLiteral("The update folder is not safe to use.");
                reply.abort();
                return;
            }
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        while (reply.bytesAvailable() > 0) {
            const QByteArray piece = reply.read(DOWNLOAD_CHUNK_SIZE);
            if (piece.isEmpty())
                break;
            written += piece.size();
            if (cancel && cancel->load()) {
                reply.abort();
                return;
            }
            // A length announced or not, the disk is measured again before each piece is written.
            if (!room_for(piece.size())) {
                refusal = NO_ROOM;
                reply.abort();
                return;
            }
            if (written > expected_size) {
                refusal = QStringLiteral("Update package is larger than allowed.");
                reply.abort();
                return;
            }
            if (file.write(piece) != piece.size()) {
                write_error = file.errorString();
                reply.abort();
                return;
            }
            hash.addData(piece);
        }
    };
    const HttpResult result
        = _stream_request(QUrl(info.download_url), DOWNLOAD_TIMEOUT, DOWNLOAD_DEADLINE, DOWNLOAD_CHUNK_SIZE, on_data);
    if (!refusal.isEmpty())
        throw WebsiteAPIError(refusal.toStdString());
    if (!write_error.isEmpty())
        throw std::runtime_error(write_error.toStdString());
    if (!result.transferred || result.status >= 400)
        throw WebsiteAPIError("Failed to download update package.");
    // A package with an empty body still gets its (empty) file.
    if (!file.isOpen() && !file.open())
        throw std::runtime_error(file.errorString().toStdString());
    if (!file.flush())
        throw std::runtime_error(file.errorString().toStdString());

    if (info.package_size >= 0 && written != info.package_size)
        throw WebsiteAPIError("Downloaded update does not have the size it was signed with.");
    if (info.sha256.isEmpty() || QString::fromLatin1(hash.result().toHex()) != info.sha256)
        throw WebsiteAPIError("Downloaded update failed checksum verification.");
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Renaming replaces whatever stood at the name, a planted link included, without following it.
    QFile::remove(path);
    if (!file.rename(path))
        throw std::runtime_error(file.errorString().toStdString());
    file.setAutoRemove(false);
    keep_only(folder, path);
    return QFileInfo(path).absoluteFilePath();
}

// Splits at spaces only: "/quiet  /norestart" gives two arguments, with no empty one for the
// doubled space. Quotation marks have no special meaning.
QStringList _installer_arguments(const QString &installer_args)
{
    return installer_args.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Only chooses the command and starts nothing. The platform is a parameter, so every branch can be
// exercised on any system. Installer arguments and a working folder are used on Windows alone.
InstallerCommand _installer_command(const QString &file_path, const UpdateInfo &info, const QString &platform)
{
    const QString native_path = QDir::toNativeSeparators(file_path);
    if (platform == QLatin1String("windows")) {
        const QString folder = QFileInfo(file_path).absolutePath();
        const QString launched = QStringLiteral("Installer launched.");
        // The package is an argument of msiexec here: with installer_args "/quiet" the list is /i,
        // the path, /quiet.
        if (info.asset_type == QLatin1String("msi"))
            return { QStringLiteral("msiexec"),
                     QStringList { QStringLiteral("/i"), native_path } + _installer_arguments(info.installer_args),
                     folder, launched };
        // An archive cannot be run, so its folder is shown instead and the installer arguments are
        // ignored.
        if (info.asset_type == QLatin1String("zip"))
            return { QStringLiteral("explorer"), { QDir::toNativeSeparators(folder) }, folder, launched };
        return { file_path, _installer_arguments(info.installer_args), folder, launched };
    }
    const QString opened = QStringLiteral("Opened downloaded update.");
    if (platform == QLatin1String("mac"))
        return { QStringLiteral("open"), { file_path }, {}, opened };
    // Serves every platform word other than "windows" and "mac".
    return { QStringLiteral("xdg-open"), { file_path }, {}, opened };
}

// The returned message says that the program was started, not that the installation succeeded;
// nothing here waits for it.
QString launch_update_installer(const QString &file_path, const UpdateInfo &info)
{
    if (file_path.isEmpty() || !QFileInfo::exists(file_path))
        throw WebsiteAPIError("Update package was not found on disk.");
    const InstallerCommand command = _installer_command(file_path, info, _detect_platform());
    // Started directly with an argument list, never through a shell, and left to run on its own.
    QProcess process;
    process.setProgram(command.program);
    process.setArguments(command.arguments);
    process.setProcessEnvironment(platform::environment_for_other_programs());
    // Empty outside Windows, where the new process then inherits the current working directory.
    if (!command.working_folder.isEmpty())
        process.setWorkingDirectory(command.working_folder);
    if (!process.startDetached())
        throw std::runtime_error(process.errorString().toStdString());
    return command.message;
}

} // namespace murmex::service
