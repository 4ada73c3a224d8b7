#include "app/process_mode.h"

#include "app/command_line.h"
#include "app/control_request.h"
#include "app/single_instance_lock.h"
#include "core/app_info.h"
#include "core/branding.h"
#include "core/speech_key_store.h"
#include "platform/desktop_conventions.h"
#include "platform/display_session.h"
#include "platform/message_box.h"
#include "platform/process_environment.h"
#include "platform/termination_signals.h"
#include "service/reliability.h"
#include "settings/settings_entry.h"
#include "widget/widget_entry.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QQmlApplicationEngine>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace murmex::app
{

namespace
{

void notify(const QString &text, platform::MessageStyle style)
{
    if (platform::show_message_box(APP_NAME.toStdString(), text.toStdString(), style))
        return;
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool qml_module_present(const QString &relative_dir)
{
    QStringList roots = { QLibraryInfo::path(QLibraryInfo::QmlImportsPath) };
    for (const char *variable : { "QML_IMPORT_PATH", "QML2_IMPORT_PATH" })
        roots += qEnvironmentVariable(variable).split(QDir::listSeparator(), Qt::SkipEmptyParts);
    for (const QString &root : roots) {
        if (QFileInfo::exists(QDir(root).filePath(relative_dir + QStringLiteral("/qmldir"))))
            return true;
    }
    return false;
}

bool platform_plugins_present()
{
    const QDir plugins(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    return !plugins.entryList(QDir::Files).isEmpty();
}

int run_toolkit(int argc, char **argv, ProcessMode mode, const QString &opening_request)
{
    // The session decides the platform plugin, not what happens to be installed; a user's QT_QPA_PLATFORM wins.
    std::vector<char *> toolkit_arguments(argv, argv + argc);
    std::string platform_name = platform::qt_platform_for_session(platform::desktop_session());
    char platform_option[] = "-platform";
    if (!platform_name.empty() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        toolkit_arguments.push_back(platform_option);
        toolkit_arguments.push_back(platform_name.data());
    }
    // The settings window is drawn in the Material style whatever style the desktop asks for. It is named through
    // the environment, before the toolkit starts, so that the widget never loads the controls library it does not use.
    if (mode == ProcessMode::Settings)
        platform::impose_on_this_process("QT_QUICK_CONTROLS_STYLE", "Material");
    int toolkit_argc = static_cast<int>(toolkit_arguments.size());
    toolkit_arguments.push_back(nullptr);
    QGuiApplication application(toolkit_argc, toolkit_arguments.data());
    QGuiApplication::setApplicationName(APP_NAME);
    QGuiApplication::setApplicationVersion(APP_VERSION);
    // Matches the installed desktop entry, so docks and Wayland compositors show its name and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("app.murmex.Murmex"));
    // The widget sets its icon once its first frame is on screen: only task switchers show it.
    if (mode == ProcessMode::Settings)
        apply_window_icon();

    int status = 0;
    {
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        if (mode == ProcessMode::Settings)
            settings::settings_entry(engine, QGuiApplication::arguments().contains(SPEECH_KEY_OPTION));
        else
            widget::widget_entry(engine, opening_request);
        if (engine.rootObjects().isEmpty())
            throw StartupError("the window could not be created");
        status = QGuiApplication::exec();
    }
    // The events of the closing widget reach the log, and queued uploads their chance, before the process ends.
    service::drain_reliability_events();
    return status;
}

} // namespace

ProcessMode mode_from_arguments(const QStringList &arguments)
{
    return arguments.mid(1).contains(QStringLiteral("--settings")) ? ProcessMode::Settings : ProcessMode::Widget;
}

QStringList _missing_runtime_components()
{
    QStringList missing;
    if (!qml_module_present(QStringLiteral("QtQuick")) || !qml_module_present(QStringLiteral("QtQuick/Controls")))
        missing << QStringLiteral("Qt Quick");
    if (!platform_plugins_present())
        missing << QStringLiteral("Qt platform plugins");
    else if (const std::string display = platform::missing_display(); !display.empty())
        missing << QString::fromStdString(display);
    return missing;
}

QString startup_failure_message(const QString &error_text)
{
    return QStringLiteral("Unable to start %1: %2").arg(APP_NAME, error_text);
}

bool reraise_startup_errors()
{
    return qEnvironmentVariable("MURMEX_RERAISE_STARTUP_ERRORS").trimmed() == QLatin1String("1");
}

int run_main(int argc, char **argv)
{
    platform::ignore_closed_pipes();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    // These answer on the terminal and need no display, lock or settings.
    const CommandLine command_line = parse_command_line(arguments);
    const QString program_name = arguments.value(0, QStringLiteral("murmex"));
    switch (command_line.action) {
    case CommandLineAction::PrintVersion:
        std::fputs(qPrintable(version_text() + QLatin1Char('\n')), stdout);
        return 0;
    case CommandLineAction::PrintHelp:
        std::fputs(qPrintable(help_text(program_name)), stdout);
        return 0;
    case CommandLineAction::UnknownOption:
        std::fputs(qPrintable(unknown_option_text(program_name, command_line.unknown_option)), stderr);
        return 2;
    case CommandLineAction::Control:
        // Handed to the running widget, or this process becomes the widget and opens with it.
        if (const std::optional<int> status = send_to_running_widget(command_line.request))
            return *status;
        break;
    case CommandLineAction::Run:
        break;
    }

    const QString opening_request
        = command_line.action == CommandLineAction::Control ? command_line.request : QString();
    const ProcessMode mode = opening_request.isEmpty() ? mode_from_arguments(arguments) : ProcessMode::Widget;

    if (mode == ProcessMode::Widget) {
        if (!_MAIN_INSTANCE_LOCK().acquire()) {
            bring_running_widget_forward();
            notify(ALREADY_RUNNING_NOTICE, platform::MessageStyle::Information);
            return 0;
        }
        std::atexit([] { _MAIN_INSTANCE_LOCK().release(); });
    }

    const auto release_lock = [mode] {
        if (mode == ProcessMode::Widget)
            _MAIN_INSTANCE_LOCK().release();
    };
    int status = 0;
    try {
        const QStringList missing = _missing_runtime_components();
        if (!missing.isEmpty())
            throw StartupError(("missing run-time components: " + missing.join(QStringLiteral(", "))).toStdString());
        run_toolkit(argc, argv, mode, opening_request);
    } catch (const std::exception &error) {
        notify(startup_failure_message(QString::fromStdString(error.what())), platform::MessageStyle::Error);
        if (reraise_startup_errors()) {
            release_lock();
            throw;
        }
        status = STARTUP_FAILED_STATUS;
    }
    release_lock();
    return status;
}

} // namespace murmex::app
