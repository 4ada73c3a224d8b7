/*
 * Turns an action role into the full set of icon, colours and gradient the button is drawn with,
 * taking its colours from the palette passed in.
 */
#include "widget/action_look.h"

namespace murmex::widget
{

ActionLook action_look_for(ActionRole role, const ThemePalette &p)
{
    // Taken before the switch because each returned look carries it, start included.
    const QString kind = name_of(role);
    switch (role) {
    case ActionRole::busy:
        return { kind, "hourglass_top", p.MUTED, p.CARD_SOFT, false, {}, {}, at(p.BORDER, 45), at(p.ACCENT, 0) };
    case ActionRole::stop:
        // The one look with a gradient; the others leave both gradient colours as invalid QColors.
        return {
            kind, "mic", p.TEXT, p.ACCENT, true, p.ACCENT, p.ACCENT_GLOW, at(p.ACCENT_GLOW, 50), at(p.ACCENT_GLOW, 45)
        };
    case ActionRole::cancel:
        return { kind, "cancel", p.DANGER, p.CARD_ACTIVE, false, {}, {}, at(p.DANGER, 55), at(p.DANGER, 20) };
    case ActionRole::copy:
        return {
            kind, "content_copy", p.ACCENT_GLOW, p.CARD_ACTIVE, false, {}, {}, at(p.ACCENT, 50), at(p.ACCENT, 25)
        };
    case ActionRole::retry:
        return { kind, "replay", p.ACCENT_GLOW, p.CARD_ACTIVE, false, {}, {}, at(p.ACCENT, 50), at(p.ACCENT, 25) };
    case ActionRole::start:
        // Start leaves the switch for the return below, which also serves a value outside the
        // enumerators.
        break;
    }
    return { kind, "mic_off", p.ACCENT, p.CARD_ACTIVE, false, {}, {}, at(p.ACCENT, 45), at(p.ACCENT, 22) };
}

} // namespace murmex::widget
