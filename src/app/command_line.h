#pragma once

#include <QString>
#include <QStringList>

// What the command line asks for before any window exists: the program itself, or a line of text and an exit.
namespace murmex::app
{

// Control: a request for the running widget (--toggle, --start, --stop, --cancel).
enum class CommandLineAction { Run, PrintVersion, PrintHelp, UnknownOption, Control };

struct CommandLine {
    CommandLineAction action = CommandLineAction::Run;
    // The first option nobody understands, for the error line.
    QString unknown_option;
    // For Control: the request word sent to the widget ("toggle", "start", "stop", "cancel").
    QString request;
};

// Reads the arguments after the program name. Options Qt itself takes (-platform, -style, …) and plain words
// are left to the toolkit; --help and --version win over anything else, then an unknown option, then the first request.
CommandLine parse_command_line(const QStringList &arguments);

// "Murmex 1.2.3"
QString version_text();
QString help_text(const QString &program_name);
QString unknown_option_text(const QString &program_name, const QString &option);

} // namespace murmex::app
