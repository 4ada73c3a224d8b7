#pragma once

#include <QString>
#include <QStringList>
#include <stdexcept>

// The entry point's decisions: which process this is, whether it may start, and how a failed start is reported.
namespace murmex::app
{

enum class ProcessMode { Widget, Settings };

inline const QString ALREADY_RUNNING_NOTICE
    = QStringLiteral("Murmex is already running. Close the existing window first.");

class StartupError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Settings when some argument after the program name equals --settings exactly.
ProcessMode mode_from_arguments(const QStringList &arguments);
// Components the windows need that cannot be found, in the order checked.
QStringList _missing_runtime_components();
// "Unable to start Murmex: {exc}"
QString startup_failure_message(const QString &error_text);
// True when MURMEX_RERAISE_STARTUP_ERRORS, trimmed, is "1".
bool reraise_startup_errors();

// The exit status of a start that failed after its error was reported.
inline constexpr int STARTUP_FAILED_STATUS = 1;

// The whole start-up: returns the process's exit status (2 for an unknown option, STARTUP_FAILED_STATUS for a
// failed start or a control request that found nothing to do, otherwise 0, also when another widget already runs).
int run_main(int argc, char **argv);

} // namespace murmex::app
