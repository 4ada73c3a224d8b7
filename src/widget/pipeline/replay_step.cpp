/*
 * Fills in the audio path by having a port build an upload file from the kept recording.
 */
#include "widget/pipeline/replay_step.h"

#include "widget/session_core.h"

#include <stdexcept>

namespace murmex::widget
{

ReplayStep::ReplayStep(std::shared_ptr<SessionCore> core, QString kept_path, bool silence_trim,
                       QString reliability_mode)
    : _core(std::move(core))
    , _kept_path(std::move(kept_path))
    , _silence_trim(silence_trim)
    , _reliability_mode(std::move(reliability_mode))
{
}

void ReplayStep::run(Dictation &dictation)
{
    // The port may be unset; the throw then fails the dictation with this text as its error.
    if (!_core->ports.upload_from_recording)
        throw std::runtime_error("The kept recording cannot be read.");
    dictation.audio_path = _core->ports.upload_from_recording(_kept_path, _silence_trim, _reliability_mode);
}

} // namespace murmex::widget
