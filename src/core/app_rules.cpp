#include "core/app_rules.h"

namespace murmex::config
{

namespace
{

// Copies the field named `key` from `from` into `rule`.
void take_override(const char *key, const Settings &from, AppRule &rule)
{
    const QByteArrayView name(key);
    if (name == "dictation_profile")
        rule.dictation_profile = from.dictation_profile;
    else if (name == "language")
        rule.language = from.language;
    else if (name == "typing_mode")
        rule.typing_mode = from.typing_mode;
    else if (name == "polish")
        rule.polish = from.polish;
    else if (name == "auto_enter")
        rule.auto_enter = from.auto_enter;
}

// Applies the overrides the rule sets to `settings`.
void apply(const AppRule &rule, Settings &settings)
{
    if (rule.dictation_profile)
        settings.dictation_profile = *rule.dictation_profile;
    if (rule.language)
        settings.language = *rule.language;
    if (rule.typing_mode)
        settings.typing_mode = *rule.typing_mode;
    if (rule.polish)
        settings.polish = *rule.polish;
    if (rule.auto_enter)
        settings.auto_enter = *rule.auto_enter;
}

bool sets(const AppRule &rule, const char *key)
{
    const QByteArrayView name(key);
    if (name == "dictation_profile")
        return rule.dictation_profile.has_value();
    if (name == "language")
        return rule.language.has_value();
    if (name == "typing_mode")
        return rule.typing_mode.has_value();
    if (name == "polish")
        return rule.polish.has_value();
    return name == "auto_enter" && rule.auto_enter.has_value();
}

bool is_override_key(const std::string &key)
{
    for (const char *known : APP_RULE_KEYS)
        if (key == known)
            return true;
    return false;
}

} // namespace

QString read_app_rules(const Record &value, std::vector<AppRule> &into)
{
    if (!value.is_array())
        return QStringLiteral("must be a list of rules");
    std::vector<AppRule> rules;
    QStringList problems;
    int number = 0;
    for (const Record &item : value) {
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
            if (!is_override_key(key)) {
                problems << QStringLiteral("%1: %2 cannot be set per app").arg(which, QString::fromStdString(key));
                continue;
            }
            Settings read;
            const QString why = read_setting(key.c_str(), field, read);
            if (why.isEmpty())
                take_override(key.c_str(), read, rule);
            else
                problems << QStringLiteral("%1: %2 %3").arg(which, QString::fromStdString(key), why);
        }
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
        Settings values;
        apply(rule, values);
        // Only the overrides the rule sets are written.
        for (const char *key : APP_RULE_KEYS)
            if (sets(rule, key))
                object[key] = write_setting(key, values);
        list.push_back(object);
    }
    return list;
}

const AppRule *rule_for_app(const std::vector<AppRule> &rules, const QStringList &names)
{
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
