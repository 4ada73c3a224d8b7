#pragma once

#include "widget/action_state.h"
#include "widget/dictation_target.h"
#include "widget/kept_dictation.h"

#include <QString>
#include <optional>

namespace murmex::widget
{

// The session's flags on the UI thread, shared by the controller and the Batch and Live sessions it runs. The
// state of a session is read from them and from the action the button offers.
struct SessionState {
    bool _waiting_click = false;
    bool _is_recording = false;
    bool _stopping = false;
    bool _api_check_in_flight = false;
    bool _typing_failed_pending = false;
    QString _last_raw_transcript;
    // The mode fixed at the recording start; the stop follows it.
    bool _session_live = false;
    bool _started_by_shortcut = false;
    // A Live stop that waits for the stream's last words.
    bool _live_stop_pending = false;
    // The recording that Retry sends again, while the button offers it; a new session forgets it.
    std::optional<KeptDictation> _retry;
    // The pre-flight and the target selection under way are for a retry, not a recording.
    bool _retrying = false;
    // Chosen at the recording start; the dictation's settings come from it.
    DictationTarget target;
    ActionState action = ActionState::start;
};

} // namespace murmex::widget
