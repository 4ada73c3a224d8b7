#pragma once

// The system's side of the microphone layer (PortAudio).
namespace murmex::platform
{

// Made ready before PortAudio starts, with the caller holding the lock that PortAudio's start needs: on Linux the
// ALSA and JACK libraries are kept from printing their probe warnings, and output-only ALSA devices are left out.
void prepare_audio_stack();

} // namespace murmex::platform
