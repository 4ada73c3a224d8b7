/*
 * Works out the program's version, platform word and folders from the environment, the system and
 * the location of the executable. Environment variables come before the built-in version and the
 * detected platform. The folders build on each other: _runtime_root() starts from
 * program_folder(), and is_installed() compares the two.
 */
#include "core/app_info.h"

#include "platform/process_identity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

namespace murmex
{

namespace
{

// An empty variable counts as unset, so the secondary name is still tried.
QString first_set(const char *primary, const char *secondary)
{
    for (const char *name : { primary, secondary }) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

} // namespace

QString _resolve_version()
{
    const QString value = first_set("MURMEX_APP_VERSION", "TARVEL_APP_VERSION");
    return (value.isEmpty() ? QStringLiteral("1.0.0") : value).trimmed();
}

QString _platform_for_kernel(const QString &kernel_type)
{
    const QString kernel = kernel_type.toLower();
    if (kernel == QLatin1String("darwin"))
        return QStringLiteral("mac");
    if (kernel == QLatin1String("linux"))
        return QStringLiteral("linux");
    // Any other kernel counts as Windows, not just "winnt".
    return QStringLiteral("windows");
}

QString _detect_platform()
{
    return _platform_for_kernel(QSysInfo::kernelType());
}

QString _resolve_platform()
{
    const QString override_word = first_set("MURMEX_APP_PLATFORM", "TARVEL_APP_PLATFORM").trimmed().toLower();
    // The override is not checked against the known words; it is only trimmed and lower-cased.
    return override_word.isEmpty() ? _detect_platform() : override_word;
}

QString program_folder()
{
    // Before QCoreApplication exists (the entry point reads settings early) only the system can tell.
    QString executable = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                      : QString::fromStdString(platform::own_program());
    const QFileInfo info(executable);
    // Resolves links, so a program started through a link reports the folder of the real file. The
    // result is empty when the file does not exist, hence the fallback.
    const QString canonical = info.canonicalPath();
    return canonical.isEmpty() ? info.absolutePath() : canonical;
}

QString _runtime_root()
{
    // A system-wide install keeps its read-only files in <prefix>/share/murmex beside <prefix>/bin.
    const QFileInfo shared(QDir(program_folder()).filePath(QStringLiteral("../share/murmex")));
    return shared.isDir() ? shared.canonicalFilePath() : program_folder();
}

bool is_installed()
{
    return _runtime_root() != program_folder();
}

const QString APP_NAME = QStringLiteral("Murmex");
// Set once during static initialisation, so later changes to the environment have no effect, and
// static initialisers in other files must not rely on these values.
const QString APP_VERSION = _resolve_version();
const QString APP_PLATFORM = _resolve_platform();
const QString APP_CHANNEL = QStringLiteral("stable");

} // namespace murmex
