#pragma once

#include "platform/linux/library_on_demand.h"

namespace murmex::platform
{

// PortAudio and ALSA, opened with the first call into either. The Pa_ and snd_ functions this program calls are
// defined beside them, as calls into these libraries.
const LibraryOnDemand &portaudio_library();
const LibraryOnDemand &alsa_library();

} // namespace murmex::platform
