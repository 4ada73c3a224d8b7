#pragma once

#include "service/response_parsing.h"
#include "service/website_api_error.h"

#include <QString>
#include <QStringList>
#include <atomic>

// Finding, downloading, verifying and starting updates. Every call blocks: run it on a worker thread.
namespace murmex::service
{

// Size of the pieces in which a package is written to disk.
constexpr qint64 DOWNLOAD_CHUNK_SIZE = 262144;
// No package of this program comes near this size; a larger transfer is refused before it fills the disk.
constexpr qint64 MAX_PACKAGE_SIZE = 512LL * 1024 * 1024;
// Free space a download leaves on the disk, so the rest of the system keeps room to work.
constexpr qint64 MIN_FREE_SPACE = 64LL * 1024 * 1024;

UpdateInfo get_update_info(const QString &current_version, const QString &platform = QStringLiteral("windows"),
                           const QString &channel = QStringLiteral("stable"), const QString &base_url = {});

// Saves the package of a verified update (verify_update) in "murmex_updates" inside dest_dir (the account's own
// folder when empty) under its signed name and returns the path of the file; a package whose size or digest
// differs from the signed ones never takes the name. Only https addresses are fetched, and http on this machine. Raises
// WebsiteAPIError, or std::runtime_error with the system's text when the folder or file cannot be written. A set cancel
// flag stops the transfer at its next piece. Once the package is verified, the folder's older packages are removed.
QString download_update_asset(const UpdateInfo &info, const QString &dest_dir = {}, qint64 max_size = MAX_PACKAGE_SIZE,
                              qint64 min_free_space = MIN_FREE_SPACE, const std::atomic<bool> *cancel = nullptr);
// Removes what downloads cut off left in the package folder; never raises.
void discard_partial_downloads(const QString &dest_dir = {});
// The account's own package folder, under its cache folder; raises std::runtime_error when there is none.
QString _default_download_folder();
bool _is_supported_download_url(const QString &download_url);
// A file name that stays inside its folder and names exactly that file; with Windows rules also no colon,
// reserved device name, or trailing dot or space.
bool _is_plain_name(const QString &name, bool windows_rules);

// The version whose package was last handed to its installer or the desktop, "" when none; never raises.
QString handed_over_version(const QString &dest_dir = {});
// Raises std::runtime_error with the system's text when it cannot be written.
void remember_handed_over(const QString &version, const QString &dest_dir = {});

// Starts the installer or opens the package without waiting for it; returns a short message for the user.
QString launch_update_installer(const QString &file_path, const UpdateInfo &info);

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
