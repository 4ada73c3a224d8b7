#include "platform/audio_stack.h"

#include "platform/linux/portaudio_on_demand.h"

#include <algorithm>
#include <alsa/asoundlib.h>
#include <array>
#include <string_view>

namespace murmex::platform
{

namespace
{

void ignore_alsa_message(const char *, int, const char *, int, const char *, ...) { }

void ignore_jack_message(const char *) { }

// PortAudio probes every ALSA device and tries to reach a JACK server at start; both print pages of warnings
// that mean nothing to a user without those devices or that server.
void quiet_audio_libraries()
{
    snd_lib_error_set_handler(&ignore_alsa_message);
    // libjack is only present when PortAudio was built with JACK support, so it is looked up, not linked.
    using JackHandlerSetter = void (*)(void (*)(const char *));
    for (const char *setter : { "jack_set_error_function", "jack_set_info_function" })
        if (auto set = reinterpret_cast<JackHandlerSetter>(portaudio_library().symbol(setter)))
            set(&ignore_jack_message);
}

bool plays_only(std::string_view type)
{
    constexpr std::array<std::string_view, 3> output_only { "a52", "upmix", "vdownmix" };
    return std::find(output_only.begin(), output_only.end(), type) != output_only.end();
}

// PortAudio opens every PCM in the ALSA configuration to list it. The output-only converters can never record,
// and opening the AC-3 encoder alone maps a whole video codec stack (over 10 MB) into a widget that stays open all
// day, so they are taken out of this process's copy of the configuration first.
void leave_out_output_only_devices()
{
    // The library's top configuration node, a variable of libasound.
    auto *top = static_cast<snd_config_t **>(alsa_library().symbol("snd_config"));
    snd_config_t *pcms = nullptr;
    if (snd_config_update() < 0 || !top || !*top || snd_config_search(*top, "pcm", &pcms) < 0)
        return;
    snd_config_iterator_t entry;
    snd_config_iterator_t next;
    snd_config_for_each(entry, next, pcms)
    {
        snd_config_t *pcm = snd_config_iterator_entry(entry);
        snd_config_t *type_node = nullptr;
        const char *type = nullptr;
        if (snd_config_search(pcm, "type", &type_node) >= 0 && snd_config_get_string(type_node, &type) >= 0
            && plays_only(type))
            snd_config_delete(pcm);
    }
}

} // namespace

void prepare_audio_stack()
{
    quiet_audio_libraries();
    leave_out_output_only_devices();
}

} // namespace murmex::platform
