#include "widget/dictation_target.h"

#include "core/app_rules.h"
#include "widget/session_core.h"

namespace murmex::widget
{

DictationTarget choose_dictation_target(SessionCore &core)
{
    DictationTarget target;
    target.window = core.ports.focused_window ? core.ports.focused_window() : std::nullopt;
    // Where windows cannot be told apart (Wayland), the desktop may still name the focused window's application.
    const QStringList names
        = core.ports.application_names ? core.ports.application_names(target.window.value_or(0)) : QStringList();
    target.application = names.value(0);
    const auto settings = core.cfg();
    target.settings = settings->app_rules.empty()
        ? settings
        : std::make_shared<const config::Settings>(config::settings_for_app(*settings, names));
    return target;
}

} // namespace murmex::widget
