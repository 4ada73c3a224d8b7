/*
 * Ends the recording and puts its audio path on the dictation; a take held in memory is also
 * flagged and announced.
 */
#include "widget/pipeline/capture_step.h"

namespace murmex::widget
{

namespace
{

const QString HELD_IN_MEMORY = QStringLiteral(
    "The disk is full: the recording could not be saved, so it is held in memory and sent all the same.");

} // namespace

CaptureStep::CaptureStep(std::shared_ptr<BatchRecorder> recorder, std::shared_ptr<DictationOutcomes> outcomes)
    : _recorder(std::move(recorder))
    , _outcomes(std::move(outcomes))
{
}

void CaptureStep::run(Dictation &dictation)
{
    dictation.audio_path = _recorder->stop();
    if (_recorder->held_in_memory()) {
        dictation.held_in_memory = true;
        // Kept beside audio_path, not in its place: this file holds only the take's start.
        dictation.superseded_audio = _recorder->kept_path();
        _outcomes->notice(HELD_IN_MEMORY);
    }
}

} // namespace murmex::widget
