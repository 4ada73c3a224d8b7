/*
 * Derives what is shown for an action from two enums. A state is folded into a smaller set of
 * roles for its look, while its words come straight from the state, so states that look alike can
 * still read differently. The functions keep no data, and their switches have no default, so a
 * compiler can warn when an enumerator is added without a case.
 */
#include "widget/action_state.h"

namespace murmex::widget
{

ActionRole role_of(ActionState state)
{
    switch (state) {
    case ActionState::start:
        return ActionRole::start;
    case ActionState::checking:
    case ActionState::preparing:
    // Three states share the busy look but keep their own labels, such as "Checking..." and
    // "Stopping...".
    case ActionState::stopping:
        return ActionRole::busy;
    case ActionState::stop_recording:
        return ActionRole::stop;
    case ActionState::cancel_target:
    // Both cancels get the same role and the same label, so only the ActionState tells which one
    // is offered.
    case ActionState::cancel_stop:
        return ActionRole::cancel;
    case ActionState::copy_raw:
        return ActionRole::copy;
    case ActionState::retry:
        return ActionRole::retry;
    }
    // Reached only by a value outside the enumerators: it looks like start, while label_of gives
    // an empty string.
    return ActionRole::start;
}

QString label_of(ActionState state)
{
    switch (state) {
    case ActionState::start:
        return QStringLiteral("Start");
    case ActionState::checking:
        return QStringLiteral("Checking...");
    case ActionState::cancel_target:
    case ActionState::cancel_stop:
        return QStringLiteral("Cancel");
    case ActionState::preparing:
        return QStringLiteral("Preparing...");
    case ActionState::stop_recording:
        return QStringLiteral("Stop recording");
    case ActionState::stopping:
        return QStringLiteral("Stopping...");
    case ActionState::copy_raw:
        return QStringLiteral("Copy raw");
    case ActionState::retry:
        return QStringLiteral("Retry");
    }
    return {};
}

QString name_of(ActionRole role)
{
    switch (role) {
    case ActionRole::start:
        return QStringLiteral("start");
    case ActionRole::busy:
        return QStringLiteral("busy");
    case ActionRole::stop:
        return QStringLiteral("stop");
    case ActionRole::cancel:
        return QStringLiteral("cancel");
    case ActionRole::copy:
        return QStringLiteral("copy");
    case ActionRole::retry:
        return QStringLiteral("retry");
    }
    return {};
}

} // namespace murmex::widget
