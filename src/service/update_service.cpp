#include "service/update_service.h"

#include "core/app_info.h"
#include "service/http_exchange.h"
#include "service/website_client.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace murmex::service
{

namespace
{

// A name is only used when it cannot climb out of the download folder or hide a separator.
bool is_plain_name(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QLatin1String("%2f"), Qt::CaseInsensitive)
        || name.contains(QLatin1String("%5c"), Qt::CaseInsensitive))
        return false;
    for (const QChar character : name) {
        if (character.unicode() < 0x20 || character.unicode() == 0x7f)
            return false;
    }
    return true;
}

QString safe_version_text(const QString &version)
{
    QString safe = version;
    safe.replace(QLatin1String("%2f"), QLatin1String("_"), Qt::CaseInsensitive);
    safe.replace(QLatin1String("%5c"), QLatin1String("_"), Qt::CaseInsensitive);
    for (QChar &character : safe) {
        if (character == QLatin1Char('/') || character == QLatin1Char('\\') || character.unicode() < 0x20
            || character.unicode() == 0x7f)
            character = QLatin1Char('_');
    }
    return safe;
}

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
    const QString platform_word = platform.trimmed().toLower();
    const QString channel_word = channel.trimmed().toLower();
    const QUrl url = _url_with_query(
        _normalize_base_url(base_url) + QStringLiteral("/api/app-update"),
        { { QStringLiteral("currentVersion"), current_version.trimmed() },
          { QStringLiteral("platform"), platform_word.isEmpty() ? QStringLiteral("windows") : platform_word },
          { QStringLiteral("channel"), channel_word.isEmpty() ? QStringLiteral("stable") : channel_word } });
    const HttpResult result = _send_request("GET", url, UPDATE_TIMEOUT, UPDATE_DEADLINE);
    if (!result.transferred || result.status >= 400)
        throw WebsiteAPIError("Unable to check for updates right now.");
    return _parse_update_info(result.body, current_version);
}

QString _download_file_name(const QString &download_url, const QString &latest_version)
{
    const QString address = download_url.section(QLatin1Char('?'), 0, 0);
    const QString name = address.section(QLatin1Char('/'), -1);
    if (is_plain_name(name))
        return name;
    return QStringLiteral("murmex-") + safe_version_text(latest_version) + QStringLiteral(".exe");
}

QString download_update_asset(const UpdateInfo &info, const QString &dest_dir)
{
    if (info.download_url.isEmpty())
        throw WebsiteAPIError("Update download URL is missing.");
    const QString folder
        = QDir(dest_dir.isEmpty() ? QDir::tempPath() : dest_dir).filePath(QStringLiteral("murmex_updates"));
    std::error_code folder_error;
    std::filesystem::create_directories(folder.toStdString(), folder_error);
    if (folder_error)
        throw std::runtime_error(folder_error.message());
    const QString path = QDir(folder).filePath(_download_file_name(info.download_url, info.latest_version));

    QFile file(path);
    QString write_error;
    const auto on_data = [&](QNetworkReply &reply) {
        if (!file.isOpen()) {
            // Nothing is created before the service has agreed to send the package.
            if (_status_of(reply) >= 400) {
                reply.abort();
                return;
            }
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                write_error = file.errorString();
                reply.abort();
                return;
            }
        }
        while (reply.bytesAvailable() > 0) {
            const QByteArray piece = reply.read(DOWNLOAD_CHUNK_SIZE);
            if (piece.isEmpty())
                break;
            if (file.write(piece) != piece.size()) {
                write_error = file.errorString();
                reply.abort();
                return;
            }
        }
    };
    const HttpResult result
        = _stream_request(QUrl(info.download_url), DOWNLOAD_TIMEOUT, DOWNLOAD_DEADLINE, DOWNLOAD_CHUNK_SIZE, on_data);
    if (!write_error.isEmpty())
        throw std::runtime_error(write_error.toStdString());
    if (!result.transferred || result.status >= 400)
        throw WebsiteAPIError("Failed to download update package.");
    // A package with an empty body still gets its (empty) file.
    if (!file.isOpen() && !file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(file.errorString().toStdString());
    if (!file.flush())
        throw std::runtime_error(file.errorString().toStdString());
    file.close();

    if (info.sha256.isEmpty() || file_digest(path) != info.sha256)
        throw WebsiteAPIError("Downloaded update failed checksum verification.");
    return QFileInfo(path).absoluteFilePath();
}

QStringList _installer_arguments(const QString &installer_args)
{
    return installer_args.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

InstallerCommand _installer_command(const QString &file_path, const UpdateInfo &info, const QString &platform)
{
    const QString native_path = QDir::toNativeSeparators(file_path);
    if (platform == QLatin1String("windows")) {
        const QString folder = QFileInfo(file_path).absolutePath();
        const QString launched = QStringLiteral("Installer launched.");
        if (info.asset_type == QLatin1String("msi"))
            return { QStringLiteral("msiexec"),
                     QStringList { QStringLiteral("/i"), native_path } + _installer_arguments(info.installer_args),
                     folder, launched };
        if (info.asset_type == QLatin1String("zip"))
            return { QStringLiteral("explorer"), { QDir::toNativeSeparators(folder) }, folder, launched };
        return { file_path, _installer_arguments(info.installer_args), folder, launched };
    }
    const QString opened = QStringLiteral("Opened downloaded update.");
    if (platform == QLatin1String("mac"))
        return { QStringLiteral("open"), { file_path }, {}, opened };
    return { QStringLiteral("xdg-open"), { file_path }, {}, opened };
}

QString launch_update_installer(const QString &file_path, const UpdateInfo &info)
{
    if (file_path.isEmpty() || !QFileInfo::exists(file_path))
        throw WebsiteAPIError("Update package was not found on disk.");
    const InstallerCommand command = _installer_command(file_path, info, _detect_platform());
    // Started directly with an argument list, never through a shell, and left to run on its own.
    QProcess process;
    process.setProgram(command.program);
    process.setArguments(command.arguments);
    if (!command.working_folder.isEmpty())
        process.setWorkingDirectory(command.working_folder);
    if (!process.startDetached())
        throw std::runtime_error(process.errorString().toStdString());
    return command.message;
}

} // namespace murmex::service
