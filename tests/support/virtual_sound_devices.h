#pragma once

#include <QProcess>
#include <QStringList>

namespace murmex::test_support
{

// The test desktop's virtual sound devices as scripts/test-env creates them, for tests that take them away: the
// sinks "speaker" (default output) and "micfeed", and "vmic", the default input, fed from micfeed's monitor.
inline void load_virtual_sound_devices()
{
    const auto pactl = [](const QStringList &arguments) {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(QStringLiteral("pactl"), arguments);
        process.waitForFinished(15000);
    };
    pactl({ "load-module", "module-null-sink", "sink_name=speaker", "sink_properties=device.description=Speaker" });
    pactl({ "load-module", "module-null-sink", "sink_name=micfeed", "sink_properties=device.description=MicFeed" });
    pactl({ "load-module", "module-remap-source", "master=micfeed.monitor", "source_name=vmic",
            "source_properties=device.description=VirtualMic" });
    pactl({ "set-default-sink", "speaker" });
    pactl({ "set-default-source", "vmic" });
}

} // namespace murmex::test_support
