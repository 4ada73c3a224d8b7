/*
 * Reads per-application rules from the settings record, writes them back, and lays the matching
 * rule over a copy of the settings. One table of overrides drives all three jobs: each entry ties
 * a key to an optional field of the rule and the field of the same meaning in Settings. Values
 * pass through a Settings object on the way in and out, so read_setting and write_setting handle
 * them like ordinary settings. An override that is not set stays an empty optional and changes
 * nothing.
 */
#include "core/app_rules.h"

#include <functional>
#include <optional>

namespace murmex::config
{

namespace
{

// One setting a rule may override: where it sits in a rule and in the settings.
struct Override {
    const char *key;
    std::function<void(const Settings &, AppRule &)> take;
    std::function<bool(const AppRule &)> set_in;
    std::function<void(const AppRule &, Settings &)> apply;
};

// Both member pointers share T, so a rule's field and its settings field must have the same type.
// The lambdas capture the pointers by value because they outlive this call.
template<class T> Override make_override(const char *key, std::optional<T> AppRule::*in_rule, T Settings::*in_settings)
{
    return Override {
        key,
        [in_rule, in_settings](const Settings &from, AppRule &rule) { rule.*in_rule = from.*in_settings; },
        [in_rule](const AppRule &rule) { return (rule.*in_rule).has_value(); },
        [in_rule, in_settings](const AppRule &rule, Settings &settings) {
            if (rule.*in_rule)
                settings.*in_settings = *(rule.*in_rule);
        },
    };
}

// In the order rules are written back.
const std::vector<Override> &overrides()
{
    // Built on first use and never changed afterwards, so the pointers override_named hands out
    // stay valid.
    static const std::vector<Override> all = {
        make_override("dictation_profile", &AppRule::dictation_profile, &Settings::dictation_profile),
        make_override("language", &AppRule::language, &Settings::language),
        make_override("typing_mode", &AppRule::typing_mode, &Settings::typing_mode),
        make_override("polish", &AppRule::polish, &Settings::polish),
        make_override("auto_enter", &AppRule::auto_enter, &Settings::auto_enter),
    };
    return all;
}

const Override *override_named(const std::string &key)
{
    for (const Override &known : overrides())
        if (key == known.key)
            return &known;
    return nullptr;
}

void apply(const AppRule &rule, Settings &settings)
{
    for (const Override &known : overrides())
        known.apply(rule, settings);
}

} // namespace

QString read_app_rules(const Record &value, std::vector<AppRule> &into)
{
    // This early return leaves `into` untouched; every later path replaces it.
    if (!value.is_array())
        return QStringLiteral("must be a list of rules");
    std::vector<AppRule> rules;
    QStringList problems;
    int number = 0;
    for (const Record &item : value) {
        // Counted before any check, so the number in a message is the position in the file from 1,
        // skipped items included.
        ++number;
        const QString which = QStringLiteral("rule %1").arg(number);
        if (!item.is_object()) {
            problems << which + QStringLiteral(" is not an object");
            continue;
        }
        const auto app = item.find("app");
        if (app == item.end() || !app->is_string()
            || QString::fromStdString(app->get<std::string>()).trimmed().isEmpty()) {
            problems << which + QStringLiteral(" has no app");
            continue;
        }
        AppRule rule;
        rule.app = QString::fromStdString(app->get<std::string>()).trimmed();
        for (const auto &[key, field] : item.items()) {
            if (key == "app")
                continue;
            const Override *known = override_named(key);
            if (!known) {
                // A key such as "theme" in the second rule gives "rule 2: theme cannot be set per
                // app"; the rest of the rule is still read.
                problems << QStringLiteral("%1: %2 cannot be set per app").arg(which, QString::fromStdString(key));
                continue;
            }
            // A new Settings for each field: `take` copies just the one member that read_setting
            // filled, and a failed read leaves the optional empty.
            Settings read;
            const QString why = read_setting(known->key, field, read);
            if (why.isEmpty())
                known->take(read, rule);
            else
                problems << QStringLiteral("%1: %2 %3").arg(which, QString::fromStdString(key), why);
        }
        // A rule left with no overrides is kept too, and it still ends the search in rule_for_app.
        rules.push_back(rule);
    }
    into = rules;
    return problems.join(QStringLiteral(", "));
}

Record write_app_rules(const std::vector<AppRule> &rules)
{
    Record list = Record::array();
    for (const AppRule &rule : rules) {
        Record object = Record::object();
        object["app"] = rule.app.toStdString();
        // write_setting takes its value from a Settings, so the rule is first laid over a default
        // one.
        Settings values;
        apply(rule, values);
        // Only the overrides the rule sets are written.
        for (const Override &known : overrides())
            if (known.set_in(rule))
                object[known.key] = write_setting(known.key, values);
        list.push_back(object);
    }
    return list;
}

const AppRule *rule_for_app(const std::vector<AppRule> &rules, const QStringList &names)
{
    // Rule order outranks name order: with rules for B then A and names A, B, the rule for B is
    // returned. The pointer leads into `rules` and lasts only as long as that vector is unchanged.
    for (const AppRule &rule : rules)
        for (const QString &name : names)
            if (!name.trimmed().isEmpty() && rule.app.trimmed().compare(name.trimmed(), Qt::CaseInsensitive) == 0)
                return &rule;
    return nullptr;
}

Settings settings_for_app(const Settings &settings, const QStringList &names)
{
    Settings effective = settings;
    if (const AppRule *rule = rule_for_app(settings.app_rules, names))
        apply(*rule, effective);
    return effective;
}

} // namespace murmex::config
