/*
 * Turns the program's arguments into a single action for the caller to carry out, and builds the
 * texts for help, version and a mistyped option. One pass over the arguments settles the action:
 * help or version ends it at once, an unknown option displaces a control request, and a request
 * displaces the plain run. Nothing here prints or exits; results go back as values.
 */
#include "app/command_line.h"

#include "core/app_info.h"
#include "core/speech_key_store.h"

#include <QFileInfo>

namespace murmex::app
{

namespace
{

// The toolkit's own options (QGuiApplication and the X11 platform), which it accepts with one dash or two.
bool is_toolkit_option(QString option)
{
    // Names are kept without dashes or values and must match exactly, including case.
    static const QStringList names = { "platform",      "platformpluginpath",
                                       "platformtheme", "plugin",
                                       "qmljsdebugger", "qwindowgeometry",
                                       "qwindowicon",   "qwindowtitle",
                                       "reverse",       "session",
                                       "display",       "geometry",
                                       "style",         "stylesheet",
                                       "name",          "title",
                                       "nograb",        "dograb",
                                       "sync",          "visual",
                                       "ncols",         "cmap",
                                       "widgetcount",   "fn",
                                       "font",          "bg",
                                       "background",    "fg",
                                       "foreground",    "btn",
                                       "button",        "im",
                                       "inputstyle" };
    // Works on the function's own copy, removing two dashes or one.
    option = option.mid(option.startsWith(QLatin1String("--")) ? 2 : 1);
    // Drops an attached value: "--platform=xcb" is looked up as "platform". Without an equals sign
    // the whole name is used.
    return names.contains(option.section(QLatin1Char('='), 0, 0));
}

// Stored without dashes, the form in which parse_command_line() hands the request on. The help
// text lists these by hand, so a new request has to be added there too.
const QStringList CONTROL_REQUESTS
    = { QStringLiteral("toggle"), QStringLiteral("start"), QStringLiteral("stop"), QStringLiteral("cancel") };

} // namespace

CommandLine parse_command_line(const QStringList &arguments)
{
    CommandLine result;
    // Skips the program's own name.
    for (const QString &argument : arguments.mid(1)) {
        // Returns from inside the loop, so help wins even over an unknown option or a request
        // found earlier.
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
            return { CommandLineAction::PrintHelp, {}, {} };
        if (argument == QLatin1String("--version"))
            return { CommandLineAction::PrintVersion, {}, {} };
        // A lone "-" and plain words are not options and are passed over. That also lets the
        // separate value of a toolkit option through, such as ":0" after "-display".
        const bool is_option = argument.size() > 1 && argument.startsWith(QLatin1Char('-'));
        if (argument.startsWith(QLatin1String("--")) && CONTROL_REQUESTS.contains(argument.mid(2))) {
            // Only the first request counts: "--toggle --stop" gives toggle. An unknown option
            // already found is kept as well.
            if (result.action == CommandLineAction::Run)
                result = { CommandLineAction::Control, {}, argument.mid(2) };
            continue;
        }
        // A mistyped option beside a request stops it: the user meant something else.
        if (is_option && argument != QLatin1String("--settings") && argument != SPEECH_KEY_OPTION
            && !is_toolkit_option(argument) && result.action != CommandLineAction::UnknownOption)
            result = { CommandLineAction::UnknownOption, argument, {} };
    }
    // Still the plain run if nothing above changed it. The settings and speech key options are
    // accepted but leave no mark in the result.
    return result;
}

// Ends without a newline, unlike the other two texts.
QString version_text()
{
    return QStringLiteral("%1 %2").arg(APP_NAME, APP_VERSION);
}

// Shows only the last part of the path, so "/usr/bin/murmex" appears as "murmex". The exit
// statuses are promised here but produced by the caller, so the two must be kept in step.
QString help_text(const QString &program_name)
{
    const QString name = QFileInfo(program_name).fileName();
    return QStringLiteral("Usage: %1 [--settings | --toggle | --start | --stop | --cancel]\n"
                          "\n"
                          "Murmex types what you say into the window you click.\n"
                          "Without options it opens the floating dictation widget.\n"
                          "\n"
                          "  --settings   open the settings window (with --speech-key: at the speech key)\n"
                          "  --toggle     start a dictation into the focused window, or stop the one under way\n"
                          "  --start      start a dictation into the focused window\n"
                          "  --stop       stop the dictation and type what was said\n"
                          "  --cancel     stop the dictation and throw away what was said\n"
                          "  --version    print the version and exit\n"
                          "  -h, --help   print this help and exit\n"
                          "\n"
                          "--toggle and --start open the widget first when it is not running. Bind them to a\n"
                          "key in your desktop's shortcut settings; for push-to-talk, run --start on the key's\n"
                          "press and --stop on its release.\n"
                          "\n"
                          "Exit status: 0 on success, 1 when there is nothing to stop or the widget cannot be\n"
                          "reached, 2 for an unknown option.\n")
        .arg(name);
}

// Both values go in through one arg() call, which replaces the markers in a single pass; an option
// that itself contains "%1" is therefore shown as it was typed.
QString unknown_option_text(const QString &program_name, const QString &option)
{
    const QString name = QFileInfo(program_name).fileName();
    return QStringLiteral("%1: unknown option '%2'\nTry '%1 --help' for the options.\n").arg(name, option);
}

} // namespace murmex::app
