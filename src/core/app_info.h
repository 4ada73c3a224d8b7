#pragma once

#include <QString>

// The application's identity: name, version, platform word and release channel, fixed at start-up.
namespace murmex
{

extern const QString APP_NAME;
extern const QString APP_VERSION;
extern const QString APP_PLATFORM;
extern const QString APP_CHANNEL;

// Version from MURMEX_APP_VERSION, then TARVEL_APP_VERSION, else "1.0.0"; trimmed.
QString _resolve_version();
// Override word from MURMEX_APP_PLATFORM / TARVEL_APP_PLATFORM (trimmed, lower case), else the detected word.
QString _resolve_platform();
QString _detect_platform();
// The platform word for a kernel type as QSysInfo::kernelType() names it.
QString _platform_for_kernel(const QString &kernel_type);

// Folder holding the program's own files, absolute with links resolved.
QString program_folder();
// Folder holding the packaged program's own files; the program folder when not packaged.
QString _runtime_root();
// True for a system-wide install (its files in a shared data folder), whose program folder never holds settings.
bool is_installed();

} // namespace murmex
