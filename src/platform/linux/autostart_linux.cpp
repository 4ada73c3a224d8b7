#include "platform/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

// The XDG autostart entry in the user's configuration folder.
namespace murmex::platform
{

namespace
{

QString entry_path()
{
    QString config_home = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The XDG rules ignore a relative path, so it falls back to ~/.config just as an unset
    // variable does.
    if (config_home.isEmpty() || !QDir::isAbsolutePath(config_home))
        config_home = QDir::home().filePath(QStringLiteral(".config"));
    return QDir(config_home).filePath(QStringLiteral("autostart/app.murmex.Murmex.desktop"));
}

// The escapes of a string value: a backslash doubled, a tab as \t (line ends never reach here).
QString string_value(const QString &text)
{
    return QString(text)
        .replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('\t'), QStringLiteral("\\t"));
}

// The Exec key's quoting: the program in double quotes with ", `, $ and \ escaped, then the string-value escapes,
// and % doubled for the field codes.
QString exec_value(const QString &program)
{
    QString quoted;
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return string_value(QLatin1Char('"') + quoted + QLatin1Char('"')).replace(QLatin1Char('%'), QStringLiteral("%%"));
}

} // namespace

bool start_at_login_enabled()
{
    return QFile::exists(entry_path());
}

void set_start_at_login(bool enabled, const std::string &program)
{
    const QString path = entry_path();
    if (!enabled) {
        if (QFile::exists(path) && !QFile::remove(path))
            throw AutostartError("Unable to remove " + path.toStdString());
        return;
    }
    const QString executable = QString::fromStdString(program);
    if (executable.contains(QLatin1Char('\n')) || executable.contains(QLatin1Char('\r')))
        throw AutostartError("The program path cannot go into a login entry");
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray entry = QStringLiteral("[Desktop Entry]\n"
                                            "Type=Application\n"
                                            "Name=Murmex\n"
                                            "Comment=Dictation widget\n"
                                            "Exec=%1\n"
                                            // Desktops skip the entry once the program is gone (the package removed).
                                            "TryExec=%2\n"
                                            "Icon=app.murmex.Murmex\n"
                                            "Terminal=false\n"
                                            "X-GNOME-Autostart-enabled=true\n")
                                 .arg(exec_value(executable), string_value(executable))
                                 .toUtf8();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(entry) != entry.size() || !file.commit())
        throw AutostartError("Unable to write " + path.toStdString() + ": " + file.errorString().toStdString());
}

} // namespace murmex::platform
