/*
 * Picks the device that captures what the computer plays, and words the messages for when that
 * fails. Devices are judged by name: known keywords earn points, and the resolver goes from the
 * closest match to looser ones, returning the first hit. Most layer failures on the way are
 * swallowed so that the next step can run, but an unreachable sound server in the first device
 * listing ends the search at once.
 */
#include "audio/system_audio.h"

#include "audio/audio_error.h"
#include "core/app_info.h"

#include <algorithm>

namespace murmex::audio
{

namespace
{

using platform::AudioDevice;

QString name_of(const AudioDevice &device)
{
    return QString::fromStdString(device.name);
}

// Best score first; devices of equal score keep the layer's order.
std::vector<AudioDevice> ranked(std::vector<AudioDevice> devices)
{
    std::stable_sort(devices.begin(), devices.end(), [](const AudioDevice &a, const AudioDevice &b) {
        return _score_system_device_name(name_of(a)) > _score_system_device_name(name_of(b));
    });
    return devices;
}

// Turns an exception into an empty result, so a failed listing looks like one without devices.
template<typename Call> auto swallowing(Call call) -> decltype(call())
{
    try {
        return call();
    } catch (const std::exception &) {
        return {};
    }
}

} // namespace

QStringList _system_capture_keywords()
{
    // Entries must be lower case, because they are compared with a lowered name.
    return { QStringLiteral("loopback"),    QStringLiteral("stereo mix"),   QStringLiteral("monitor"),
             QStringLiteral("what u hear"), QStringLiteral("blackhole"),    QStringLiteral("soundflower"),
             QStringLiteral("vb-cable"),    QStringLiteral("virtual audio") };
}

int _score_system_device_name(const QString &name)
{
    // Each keyword found adds 2 and "default" adds 1, so "Default Monitor" scores 3. Callers take
    // any score above 0 as a match, which "default" alone already reaches.
    const QString lowered = name.toLower();
    int score = 0;
    for (const QString &keyword : _system_capture_keywords())
        if (lowered.contains(keyword))
            score += 2;
    if (lowered.contains(QLatin1String("default")))
        score += 1;
    return score;
}

std::vector<int> _system_channel_candidates(int preferred_channels)
{
    // The preferred count comes first, then 2 and 1 without repeats: 1 gives 1, 2; 6 gives 6, 2,
    // 1; 0 is raised to 1 and gives 1, 2.
    std::vector<int> candidates { std::max(1, preferred_channels) };
    for (int channels : { 2, 1 })
        if (std::find(candidates.begin(), candidates.end(), channels) == candidates.end())
            candidates.push_back(channels);
    return candidates;
}

QString _system_audio_setup_hint(const QString &platform_word)
{
    const QString platform = platform_word.isEmpty() ? _detect_platform() : platform_word;
    if (platform == QLatin1String("mac"))
        return QStringLiteral("No system-audio loopback device found on macOS. Install and route output through a "
                              "virtual device like BlackHole, Loopback, or Soundflower, then select System source "
                              "again.");
    if (platform == QLatin1String("linux"))
        return QStringLiteral("No system-audio monitor source found on Linux. Enable a PulseAudio/PipeWire monitor "
                              "source (usually '*monitor') and retry.");
    return QStringLiteral("No system-audio loopback source found. Enable Stereo Mix/loopback and retry.");
}

QString _sound_server_hint(const QString &what, const platform::SoundServerUnavailable &error)
{
    // Passing both texts in one arg() call keeps a "%1" inside the error text from being replaced
    // in turn.
    return QStringLiteral("%1 needs a running PulseAudio or PipeWire sound server, which cannot be reached (%2).")
        .arg(what, QString::fromStdString(error.what()));
}

AudioDevice _resolve_system_microphone(platform::SystemAudioLayer &layer, const QString &platform_word)
{
    const QString platform = platform_word.isEmpty() ? _detect_platform() : platform_word;
    // Any word other than "mac" and "linux" is treated as Windows, which matches the fallback in
    // the setup hint.
    const bool windows = platform != QLatin1String("mac") && platform != QLatin1String("linux");

    QString default_output_name;
    if (windows) {
        try {
            if (const auto output = layer.default_output()) {
                // The name is stored before the loopback lookup, so the name comparison further
                // down can use it even when that lookup throws or finds nothing.
                default_output_name = name_of(*output).toLower();
                if (auto loopback = layer.capture_device_for(output->name, true))
                    return *loopback;
            }
        } catch (const std::exception &) {
        }
    }

    std::vector<AudioDevice> all_devices;
    try {
        // A missing sound server gets its own message, so its handler must stand before the
        // general one. Other errors leave the list empty and the search goes on.
        all_devices = layer.capture_devices(true);
    } catch (const platform::SoundServerUnavailable &error) {
        throw AudioError(_sound_server_hint(QStringLiteral("System audio"), error));
    } catch (const std::exception &) {
    }
    if (!all_devices.empty()) {
        // The check is needed because every name contains the empty string, so the first device
        // would match. The name is only filled in on Windows.
        if (!default_output_name.isEmpty()) {
            for (const AudioDevice &device : all_devices)
                if (name_of(device).toLower().contains(default_output_name))
                    return device;
        }
        const auto best = ranked(all_devices);
        if (_score_system_device_name(name_of(best.front())) > 0)
            return best.front();
    }

    // Outside Windows a suitable device may appear among the ordinary inputs, but only a name with
    // a score is accepted, so a plain microphone is not mistaken for system audio.
    if (!windows) {
        const auto plain = ranked(swallowing([&] { return layer.capture_devices(false); }));
        if (!plain.empty() && _score_system_device_name(name_of(plain.front())) > 0)
            return plain.front();
    }

    // Nothing matched by name, so the first device in the layer's own order is used; ranked()
    // sorted a copy.
    if (!all_devices.empty())
        return all_devices.front();

    // Last resort, reached only when the first listing gave no devices: the loopback of the first
    // output.
    try {
        const auto outputs = layer.output_devices();
        if (!outputs.empty())
            if (auto loopback = layer.capture_device_for(outputs.front().name, true))
                return *loopback;
    } catch (const std::exception &) {
    }

    throw AudioError(_system_audio_setup_hint(platform));
}

AudioDevice _resolve_system_microphone()
{
    std::shared_ptr<platform::SystemAudioLayer> layer;
    try {
        layer = platform::system_audio_layer();
    } catch (const platform::AudioLayerError &error) {
        throw AudioError(QString::fromStdString(error.what()));
    }
    return _resolve_system_microphone(*layer);
}

} // namespace murmex::audio
