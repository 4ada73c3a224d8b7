#include "platform/audio_stack.h"

namespace murmex::platform
{

// PortAudio needs nothing of this system before it starts.
void prepare_audio_stack() { }

} // namespace murmex::platform
