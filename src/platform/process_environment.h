#pragma once

#include <QProcessEnvironment>

// The sound libraries' settings this process gives itself, and the environment of the programs it starts, which
// must not inherit them: an installer or a browser gets the user's environment as it was.
namespace murmex::platform
{

// Puts the settings in place once: no JACK server started on our behalf, and a short PulseAudio latency. A value
// the user set is kept and stays theirs. Call while the program loads, before any thread exists: changing the
// environment while another thread reads it can crash that thread.
void prepare_audio_environment();

// This process's environment without the settings it gave itself.
QProcessEnvironment environment_for_other_programs();

} // namespace murmex::platform
