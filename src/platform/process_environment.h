#pragma once

#include <QProcessEnvironment>

// The sound and display libraries' settings this process gives itself, and the environment of the programs it
// starts, which must not inherit them: an installer or a browser gets the user's environment as it was.
namespace murmex::platform
{

// Puts the settings in place once: no JACK server started on our behalf, a short PulseAudio latency, and plain X11
// images for the widget's small redraws. A value the user set is kept and stays theirs. Call while the program
// loads, before any thread exists and before the toolkit starts: changing the environment while another thread
// reads it can crash that thread.
void prepare_process_environment();

// Sets a setting for this process over any value the user gave; the programs it starts get the user's value back.
// The same rule holds: before any thread exists.
void impose_on_this_process(const char *name, const char *value);

// This process's environment without the settings it gave itself.
QProcessEnvironment environment_for_other_programs();

} // namespace murmex::platform
