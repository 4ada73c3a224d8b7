#pragma once

#include "core/settings.h"

#include <QString>
#include <memory>
#include <optional>

namespace murmex::widget
{

class SessionCore;

// The window a dictation is for, as it was once the target was chosen: the window itself, its application (named
// once, then kept for the dictation) and the settings for a dictation into it.
struct DictationTarget {
    std::optional<unsigned long long> window;
    // The first name the desktop gives the application (X11: the WM_CLASS instance; Windows: the executable;
    // wlroots Wayland compositors: the app_id); "" where it gives none, as on GNOME and KDE under Wayland.
    QString application;
    // The settings in force with the application's rule over them; never null once a target was chosen.
    std::shared_ptr<const config::Settings> settings;
};

// The focused window's target: the click gave it the focus, or it had the focus already (shortcut, Wayland).
DictationTarget choose_dictation_target(SessionCore &core);

} // namespace murmex::widget
