#pragma once

#include "platform/system_audio_layer.h"

#include <QString>
#include <QStringList>
#include <vector>

// Chooses the capture device for the "system" source, ranks devices by name and gives the setup hints.
namespace murmex::audio
{

QStringList _system_capture_keywords();
int _score_system_device_name(const QString &name);
std::vector<int> _system_channel_candidates(int preferred_channels);
// The hint of a platform word ("windows", "mac", "linux"); the current platform's without an argument.
QString _system_audio_setup_hint(const QString &platform_word = {});
// The message for a capture source (`what`: "System audio", "The microphone") whose sound server is down.
QString _sound_server_hint(const QString &what, const platform::SoundServerUnavailable &error);

// The system capture device through the given layer; throws AudioError with the setup hint when none is found.
// `platform_word` selects the Windows-only and macOS/Linux-only steps (default: this platform).
platform::AudioDevice _resolve_system_microphone(platform::SystemAudioLayer &layer, const QString &platform_word = {});
// The same through the platform's own layer; a layer that cannot be used raises its own message.
platform::AudioDevice _resolve_system_microphone();

} // namespace murmex::audio
