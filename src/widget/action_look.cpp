#include "widget/action_look.h"

namespace murmex::widget
{

ActionLook action_look_for(const QString &label, const QColor &fill, const QColor &border, const QColor &text_color,
                           const ThemePalette &p)
{
    const QString words = label.trimmed().toLower();
    const auto has = [&words](std::initializer_list<const char *> needles) {
        for (const char *needle : needles) {
            if (words.contains(QLatin1String(needle)))
                return true;
        }
        return false;
    };
    // Order matters: "Stopping..." is busy although it contains "stop".
    if (has({ "checking", "preparing", "stopping" }))
        return { "busy", "hourglass_top", p.MUTED, p.CARD_SOFT, false, {}, {}, at(p.BORDER, 45), at(p.ACCENT, 0) };
    if (has({ "stop" }))
        return {
            "stop", "mic", p.TEXT, p.ACCENT, true, p.ACCENT, p.ACCENT_GLOW, at(p.ACCENT_GLOW, 50), at(p.ACCENT_GLOW, 45)
        };
    if (has({ "cancel" }))
        return { "cancel", "cancel", p.DANGER, p.CARD_ACTIVE, false, {}, {}, at(p.DANGER, 55), at(p.DANGER, 20) };
    if (has({ "copy" }))
        return {
            "copy", "content_copy", p.ACCENT_GLOW, p.CARD_ACTIVE, false, {}, {}, at(p.ACCENT, 50), at(p.ACCENT, 25)
        };
    if (has({ "start" }))
        return { "start", "mic_off", p.ACCENT, p.CARD_ACTIVE, false, {}, {}, at(p.ACCENT, 45), at(p.ACCENT, 22) };
    return { "custom", "radio_button_checked", text_color, fill, false, {}, {}, at(border, 45), at(border, 15) };
}

} // namespace murmex::widget
