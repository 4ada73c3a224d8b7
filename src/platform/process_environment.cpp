#include "platform/process_environment.h"

#include <optional>
#include <utility>
#include <vector>

namespace murmex::platform
{

namespace
{

// ALSA's PulseAudio plugin asks the sound server for no particular latency, so the server may hold back up to two
// seconds of microphone audio, and a stop right after the last word would lose it.
// The widget's windows are small and redraw a few pixels at a time: sending those to the X server costs less than
// the round trip that shared-memory images need before every redraw of the same spot.
const std::pair<const char *, const char *> OWN_SETTINGS[]
    = { { "JACK_NO_START_SERVER", "1" }, { "PULSE_LATENCY_MSEC", "50" }, { "QT_XCB_NO_MITSHM", "1" } };

// The names this process set itself, decided on first use and never changed afterwards.
const std::vector<QString> &set_here()
{
    static const std::vector<QString> names = [] {
        std::vector<QString> names;
        for (const auto &[name, value] : OWN_SETTINGS) {
            if (qEnvironmentVariableIsSet(name))
                continue;
            qputenv(name, value);
            names.push_back(QString::fromLatin1(name));
        }
        return names;
    }();
    return names;
}

// The settings this process imposed over the user's, with the user's value (or none) to hand on to other programs.
std::vector<std::pair<QString, std::optional<QByteArray>>> &imposed()
{
    static std::vector<std::pair<QString, std::optional<QByteArray>>> settings;
    return settings;
}

} // namespace

void prepare_process_environment()
{
    set_here();
}

void impose_on_this_process(const char *name, const char *value)
{
    std::optional<QByteArray> users;
    if (qEnvironmentVariableIsSet(name))
        users = qgetenv(name);
    imposed().emplace_back(QString::fromLatin1(name), users);
    qputenv(name, value);
}

QProcessEnvironment environment_for_other_programs()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : set_here())
        environment.remove(name);
    for (const auto &[name, users] : imposed()) {
        if (users)
            environment.insert(name, QString::fromLocal8Bit(*users));
        else
            environment.remove(name);
    }
    return environment;
}

} // namespace murmex::platform
