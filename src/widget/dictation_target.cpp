#include "widget/dictation_target.h"

#include "core/app_rules.h"
#include "widget/session_core.h"

namespace murmex::widget
{

DictationTarget choose_dictation_target(SessionCore &core)
{
    DictationTarget target;
    target.window = core.ports.focused_window ? core.ports.focused_window() : std::nullopt;
    const QStringList names
        = target.window && core.ports.application_names ? core.ports.application_names(*target.window) : QStringList();
    target.application = names.value(0);
    const auto settings = core.cfg();
    target.settings = settings->app_rules.empty()
        ? settings
        : std::make_shared<const config::Settings>(config::settings_for_app(*settings, names));
    return target;
}

} // namespace murmex::widget
