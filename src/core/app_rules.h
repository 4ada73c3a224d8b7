#pragma once

#include "core/settings.h"

#include <QString>
#include <QStringList>
#include <vector>

// Settings per application: the list `app_rules` of config.json read and written, and the settings in force for a
// dictation into a given application.
namespace murmex::config
{

// Reads the list into `into`: each rule an object with `app` and any of dictation_profile, language, typing_mode,
// polish and auto_enter, read as the settings of those names are. Keeps every usable rule in order and returns why
// some or all were not used, empty when every rule was taken as written. A rule without an `app` is left out; a rule
// with an unusable override keeps its other overrides.
QString read_app_rules(const Record &value, std::vector<AppRule> &into);
Record write_app_rules(const std::vector<AppRule> &rules);

// The rule for an application known by these names (X11: the window's WM_CLASS instance and class; Windows: the
// executable's file name; macOS: the bundle id): the first whose `app` equals one of them, trimmed and without
// regard to case. None when nothing matches or no name is known.
const AppRule *rule_for_app(const std::vector<AppRule> &rules, const QStringList &names);

// The settings for one dictation into that application: `settings` with the first matching rule's overrides.
Settings settings_for_app(const Settings &settings, const QStringList &names);

} // namespace murmex::config
