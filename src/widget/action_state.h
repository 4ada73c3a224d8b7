#pragma once

#include <QString>

namespace murmex::widget
{

// What the full-size action button offers; the session sets it at each step and the click does what it offers.
enum class ActionState {
    start,
    checking,
    cancel_target,
    preparing,
    stop_recording,
    stopping,
    cancel_stop,
    copy_raw,
    retry
};

// The look family a state is drawn with: its icon and the palette entries of its fill, border and glow.
enum class ActionRole { start, busy, stop, cancel, copy, retry };

ActionRole role_of(ActionState state);
// The button's words for the state, as read out to assistive technology and in logs.
QString label_of(ActionState state);
// "start", "busy", "stop", "cancel", "copy" or "retry".
QString name_of(ActionRole role);

} // namespace murmex::widget
