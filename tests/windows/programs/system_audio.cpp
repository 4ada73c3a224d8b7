// System audio through WASAPI against the test desktop's PulseAudio (null sinks "Speaker" and "MicFeed"): which
// devices are listed and resolved, and a tone played into Speaker captured from its monitor.
// Wine 8 has no WASAPI loopback (the capture service of a loopback stream is refused): opening an output's loopback
// is only reported here, never required.
#include "check.h"
#include "platform/system_audio_layer.h"

#include <algorithm>
#include <cmath>

using namespace murmex;
using platform::AudioDevice;
using wine_test::check;

namespace
{

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool names_contain(const std::vector<AudioDevice> &devices, const std::string &part)
{
    return std::any_of(devices.begin(), devices.end(),
                       [&](const AudioDevice &d) { return lower(d.name).find(lower(part)) != std::string::npos; });
}

std::string listed(const std::vector<AudioDevice> &devices)
{
    std::string text;
    for (const AudioDevice &d : devices)
        text += " \"" + d.name + "\"";
    return text;
}

} // namespace

int wmain()
{
    std::shared_ptr<platform::SystemAudioLayer> layer;
    try {
        layer = platform::system_audio_layer();
    } catch (const platform::AudioLayerError &error) {
        check(false, std::string("the layer opens: ") + error.what());
        return wine_test::finish();
    }

    const std::vector<AudioDevice> outputs = layer->output_devices();
    check(names_contain(outputs, "Speaker") && names_contain(outputs, "MicFeed"), "outputs listed:" + listed(outputs));
    // Wine lists PulseAudio's default sink a second time, as an output named "PulseAudio" that follows it.
    const std::optional<AudioDevice> default_output = layer->default_output();
    check(default_output && std::find(outputs.begin(), outputs.end(), *default_output) != outputs.end(),
          "the default output is a listed output: " + (default_output ? default_output->name : std::string("none")));
    const auto speaker
        = std::find_if(outputs.begin(), outputs.end(), [](const AudioDevice &d) { return d.name == "Speaker"; });

    const std::vector<AudioDevice> inputs = layer->capture_devices(false);
    check(names_contain(inputs, "Monitor of Speaker"), "capture devices listed:" + listed(inputs));
    const std::vector<AudioDevice> with_loopback = layer->capture_devices(true);
    check(with_loopback.size() == inputs.size() + outputs.size(), "with loopback, every output is listed too");
    check(!with_loopback.empty() && default_output && with_loopback.front() == *default_output,
          "with loopback, the default output comes first:" + listed(with_loopback));

    // An output's name resolves to its loopback only when loopback is asked for.
    const std::optional<AudioDevice> loopback = layer->capture_device_for("speaker", true);
    check(loopback && speaker != outputs.end() && *loopback == *speaker,
          "\"speaker\" with loopback: Speaker's loopback");
    check(layer->capture_device_for("speaker", false) == layer->capture_device_for("Monitor of Speaker", false),
          "\"speaker\" without loopback: Speaker's monitor");
    const std::optional<AudioDevice> monitor = layer->capture_device_for("Monitor of Speaker", false);
    check(monitor && monitor->name.find("Monitor of Speaker") != std::string::npos, "the monitor by its full name");
    check(monitor && layer->capture_device_for(monitor->id, false) == monitor, "the monitor by its id");
    check(!layer->capture_device_for("no such device", true), "an unknown name resolves to nothing");
    if (!monitor)
        return wine_test::finish();

    try {
        std::unique_ptr<platform::AudioCaptureStream> stream = layer->open(*monitor, 16000, 1);
        check(stream->channels() == 1, "the monitor opens as 16 kHz mono");
        wine_test::request("play");
        float peak = 0;
        for (int block = 0; block < 80 && peak < 0.3f; ++block) { // 8 s of 100 ms blocks
            const std::vector<float> samples = stream->read(1600);
            if (block == 0)
                check(samples.size() == 1600, "a read gives the frames asked for");
            for (const float s : samples)
                peak = std::max(peak, std::fabs(s));
        }
        check(peak > 0.3f && peak < 0.7f, "the tone played into Speaker is captured, peak " + std::to_string(peak));
    } catch (const platform::AudioLayerError &error) {
        check(false, std::string("capturing the monitor: ") + error.what());
    }

    try {
        layer->open(*loopback, 16000, 1)->read(160);
        std::printf("note: loopback capture of Speaker works here\n");
    } catch (const platform::AudioLayerError &error) {
        std::printf("note: loopback capture is not available under this Wine: %s\n", error.what());
    }
    return wine_test::finish();
}
