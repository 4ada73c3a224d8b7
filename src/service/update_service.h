#pragma once

#include "service/response_parsing.h"
#include "service/website_api_error.h"

#include <QString>
#include <QStringList>

// Finding, downloading, verifying and starting updates. Every call blocks: run it on a worker thread.
namespace murmex::service
{

// Size of the pieces in which a package is written to disk.
constexpr qint64 DOWNLOAD_CHUNK_SIZE = 262144;

UpdateInfo get_update_info(const QString &current_version, const QString &platform = QStringLiteral("windows"),
                           const QString &channel = QStringLiteral("stable"), const QString &base_url = {});

// Saves the package in "murmex_updates" inside dest_dir (the temporary folder when empty) and returns the
// path of the verified file. Raises WebsiteAPIError, or std::runtime_error with the system's text when
// the folder or file cannot be written.
QString download_update_asset(const UpdateInfo &info, const QString &dest_dir = {});

// Starts the installer or opens the package without waiting for it; returns a short message for the user.
QString launch_update_installer(const QString &file_path, const UpdateInfo &info);

// The package's file name: the address's last segment when it is a plain name, else murmex-<version>.exe.
QString _download_file_name(const QString &download_url, const QString &latest_version);
QStringList _installer_arguments(const QString &installer_args);

// How the package is started on a platform word ("windows", "mac", "linux").
struct InstallerCommand {
    QString program;
    QStringList arguments;
    // Empty: the caller's working folder.
    QString working_folder;
    QString message;
};
InstallerCommand _installer_command(const QString &file_path, const UpdateInfo &info, const QString &platform);

} // namespace murmex::service
