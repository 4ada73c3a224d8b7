/*
 * Stands in for the PortAudio and ALSA functions the program calls and passes each call on to a
 * library opened at run time. Each forward names its library, the signature, the arguments to pass
 * on and the result to give when the library is missing. Error codes among those results keep the
 * library's own sign: paNotInitialized is negative like other PortAudio errors, and -ENOENT like
 * other ALSA ones. The null iterators end a snd_config_for_each loop at once, since first and end
 * then compare equal.
 */
#include "platform/linux/portaudio_on_demand.h"

#include <alsa/asoundlib.h>
#include <portaudio.h>

namespace murmex::platform
{

// The Pa_ forwards below go through this one object, so they share a single library and its error
// text. When the library is missing, Pa_GetErrorText gives error() whatever code it is passed,
// which is how the reason behind a failed Pa_Initialize reaches the caller.
const LibraryOnDemand &portaudio_library()
{
    // A local static is built on the first call, once even if threads race for it, and the
    // returned reference stays good for later calls. The name carries the .2 because the runtime
    // package installs it that way, while the plain .so link usually comes with the development
    // package.
    static const LibraryOnDemand library("libportaudio.so.2");
    return library;
}

// A separate object from PortAudio's, so each library keeps its own state. The snd_ forwards pass
// on no error text; a missing library shows as -ENOENT or a null pointer.
const LibraryOnDemand &alsa_library()
{
    // The number must agree with the ALSA headers included above, since the forwards pass
    // arguments with those types.
    static const LibraryOnDemand library("libasound.so.2");
    return library;
}

} // namespace murmex::platform

using murmex::platform::alsa_library;
using murmex::platform::portaudio_library;

extern "C" {

// Without the library, Pa_Initialize fails and the error text says why the library could not be opened.
MURMEX_FORWARD_ON_DEMAND(portaudio_library(), PaError, Pa_Initialize, (void), (), paNotInitialized)
MURMEX_FORWARD_ON_DEMAND(portaudio_library(), PaError, Pa_Terminate, (void), (), paNotInitialized)
MURMEX_FORWARD_ON_DEMAND(portaudio_library(), const char *, Pa_GetErrorText, (PaError error), (error),
                         portaudio_library().error())
MURMEX_FORWARD_ON_DEMAND(portaudio_library(), const PaHostErrorInfo *, Pa_GetLastHostErrorInfo, (void), (), nullptr)
MURMEX_FORWARD_ON_DEMAND(portaudio_library(), PaDeviceIndex, Pa_GetDeviceCount, (void), (), paNotInitialized)
MURMEX_FORWARD_ON_DEMAND(portaudio_library(), PaDeviceIndex, Pa_GetDefaultInputDevice, (void), (), paNoDevice)
MURMEX_FORWARD_ON_DEMAND(portaudio_library(), const PaDeviceInfo *, Pa_GetDeviceInfo, (PaDeviceIndex device), (device),
                         nullptr)
MURMEX_FORWARD_ON_DEMAND(portaudio_library(), PaError, Pa_OpenStream,
                         (PaStream * *stream, const PaStreamParameters *input, const PaStreamParameters *output,
                          double sample_rate, unsigned long frames_per_buffer, PaStreamFlags flags,
                          PaStreamCallback *callback, void *data),
                         (stream, input, output, sample_rate, frames_per_buffer, flags, callback, data),
                         paNotInitialized)
MURMEX_FORWARD_ON_DEMAND(portaudio_library(), PaError, Pa_OpenDefaultStream,
                         (PaStream * *stream, int input_channels, int output_channels, PaSampleFormat format,
                          double sample_rate, unsigned long frames_per_buffer, PaStreamCallback *callback, void *data),
                         (stream, input_channels, output_channels, format, sample_rate, frames_per_buffer, callback,
                          data),
                         paNotInitialized)
MURMEX_FORWARD_ON_DEMAND(portaudio_library(), PaError, Pa_StartStream, (PaStream * stream), (stream), paNotInitialized)
MURMEX_FORWARD_ON_DEMAND(portaudio_library(), PaError, Pa_StopStream, (PaStream * stream), (stream), paNotInitialized)
MURMEX_FORWARD_ON_DEMAND(portaudio_library(), PaError, Pa_AbortStream, (PaStream * stream), (stream), paNotInitialized)
MURMEX_FORWARD_ON_DEMAND(portaudio_library(), PaError, Pa_CloseStream, (PaStream * stream), (stream), paNotInitialized)
MURMEX_FORWARD_ON_DEMAND(portaudio_library(), PaError, Pa_ReadStream,
                         (PaStream * stream, void *buffer, unsigned long frames), (stream, buffer, frames),
                         paNotInitialized)

MURMEX_FORWARD_ON_DEMAND(alsa_library(), int, snd_lib_error_set_handler, (snd_lib_error_handler_t handler), (handler),
                         -ENOENT)
MURMEX_FORWARD_ON_DEMAND(alsa_library(), int, snd_config_update, (void), (), -ENOENT)
MURMEX_FORWARD_ON_DEMAND(alsa_library(), int, snd_config_search,
                         (snd_config_t * config, const char *key, snd_config_t **result), (config, key, result),
                         -ENOENT)
MURMEX_FORWARD_ON_DEMAND(alsa_library(), int, snd_config_get_string, (const snd_config_t *config, const char **value),
                         (config, value), -ENOENT)
MURMEX_FORWARD_ON_DEMAND(alsa_library(), int, snd_config_delete, (snd_config_t * config), (config), -ENOENT)
MURMEX_FORWARD_ON_DEMAND(alsa_library(), snd_config_iterator_t, snd_config_iterator_first, (const snd_config_t *node),
                         (node), nullptr)
MURMEX_FORWARD_ON_DEMAND(alsa_library(), snd_config_iterator_t, snd_config_iterator_next,
                         (const snd_config_iterator_t iterator), (iterator), nullptr)
MURMEX_FORWARD_ON_DEMAND(alsa_library(), snd_config_iterator_t, snd_config_iterator_end, (const snd_config_t *node),
                         (node), nullptr)
MURMEX_FORWARD_ON_DEMAND(alsa_library(), snd_config_t *, snd_config_iterator_entry,
                         (const snd_config_iterator_t iterator), (iterator), nullptr)
}
