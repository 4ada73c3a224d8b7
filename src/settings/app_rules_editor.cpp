/*
 * Holds the per-application rules while a page edits them, translating between typed optional
 * overrides and the text labels the page shows. One table of fields drives both directions: it
 * builds the rows and choices for display, and it turns a chosen label back into a value. Rows are
 * addressed by their index in the held list, and changes are announced by signals. The finished
 * list is read back through rules(), which tidies it.
 */
#include "settings/app_rules_editor.h"

#include "platform/window_application.h"
#include "settings/language_choice.h"
#include "settings/polish_choice.h"

#include <QVariantMap>
#include <array>
#include <functional>
#include <optional>

namespace murmex::settings
{

namespace
{

// The order here is the order in which the profiles are offered.
constexpr std::array PROFILES { config::DictationProfile::notes, config::DictationProfile::chat,
                                config::DictationProfile::email, config::DictationProfile::docs,
                                config::DictationProfile::code_notes };

// Turns a name such as "code_notes" into "Code notes". The labels must stay distinct, because a
// choice is read back by comparing them.
QString profile_label(config::DictationProfile profile)
{
    QString name = config::name_of(profile);
    name.replace(u'_', u' ');
    return name.left(1).toUpper() + name.mid(1);
}

// One override a rule may set: its key, its label on the page, its choices, and how a choice reads and writes it.
struct Field {
    // Identifies the field in both directions: it names the value in each row for the page, and
    // set_override() looks the field up by it.
    const char *key;
    const char *label;
    std::function<QStringList()> choices;
    // No value means the rule leaves this setting alone, which the page shows as DEFAULT_LABEL.
    std::function<std::optional<QString>(const config::AppRule &)> shown;
    std::function<void(config::AppRule &, const std::optional<QString> &)> take;
};

// Ties a field to one optional member of AppRule through a member pointer, so fields of different
// types fit in one list. The lambdas capture the pointer and the converters by value, because they
// outlive this call.
template<class T, class Show, class Read>
Field make_field(const char *key, const char *label, std::optional<T> config::AppRule::*member,
                 std::function<QStringList()> choices, Show show, Read read)
{
    return Field {
        key,
        label,
        std::move(choices),
        [member, show](const config::AppRule &rule) -> std::optional<QString> {
            if (!(rule.*member))
                return std::nullopt;
            return show(*(rule.*member));
        },
        [member, read](config::AppRule &rule, const std::optional<QString> &label) {
            if (label)
                rule.*member = read(*label);
            else
                rule.*member = std::nullopt;
        },
    };
}

// Built once on first use and never changed afterwards, so the pointers field_named() hands out
// stay valid. The page lists the fields in this order.
const std::vector<Field> &override_fields()
{
    static const std::vector<Field> all = {
        make_field(
            "dictation_profile", "Profile", &config::AppRule::dictation_profile,
            [] {
                QStringList labels;
                for (const auto profile : PROFILES)
                    labels << profile_label(profile);
                return labels;
            },
            profile_label,
            [](const QString &label) {
                for (const auto profile : PROFILES)
                    if (profile_label(profile) == label)
                        return profile;
                // Not reached through set_override(), which accepts only labels from the list of
                // choices.
                return config::DictationProfile::notes;
            }),
        make_field("language", "Language", &config::AppRule::language, language_labels, language_label, language_code),
        make_field(
            "typing_mode", "Typing", &config::AppRule::typing_mode,
            [] {
                // typing_mode_from receives names here but labels when a choice is read back, so
                // it has to understand both.
                QStringList labels;
                for (const QString &name : config::typing_mode_names())
                    labels << config::typing_mode_label(config::typing_mode_from(name));
                return labels;
            },
            config::typing_mode_label, config::typing_mode_from),
        make_field("polish", "Polish", &config::AppRule::polish, polish_labels, polish_label, polish_from_label),
        make_field(
            "auto_enter", "Press Enter", &config::AppRule::auto_enter,
            [] {
                // These texts must match the ones the next two functions write and compare; a
                // label other than "On" reads as off.
                return QStringList { QStringLiteral("On"), QStringLiteral("Off") };
            },
            [](bool on) { return on ? QStringLiteral("On") : QStringLiteral("Off"); },
            [](const QString &label) { return label == QLatin1String("On"); }),
    };
    return all;
}

const Field *field_named(const QString &key)
{
    for (const Field &field : override_fields())
        if (key == QLatin1String(field.key))
            return &field;
    return nullptr;
}

// Ignores case and outer blanks, so " Word " and "word" count as the same application.
bool names_match(const QString &a, const QString &b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

} // namespace

AppRulesEditor::AppRulesEditor(QObject *parent)
    : QObject(parent)
{
}

// Replaces the whole list without emitting edited, so loading is not mistaken for a change by the
// user.
void AppRulesEditor::load(const std::vector<config::AppRule> &rules)
{
    _rules = rules;
    emit rules_changed();
}

// Works on copies: names are trimmed and rules without a name are left out, while the held list
// stays as typed. Rows named "Word", "  " and " Mail " give two rules, "Word" and "Mail", so
// positions here may differ from the page's.
std::vector<config::AppRule> AppRulesEditor::rules() const
{
    std::vector<config::AppRule> kept;
    for (config::AppRule rule : _rules) {
        rule.app = rule.app.trimmed();
        if (!rule.app.isEmpty())
            kept.push_back(rule);
    }
    return kept;
}

// Keeps unnamed rows too, so that a row's position equals the index the editing methods expect.
QVariantList AppRulesEditor::rules_for_page() const
{
    QVariantList shown;
    for (const config::AppRule &rule : _rules) {
        QVariantMap row { { QStringLiteral("app"), rule.app } };
        for (const Field &field : override_fields())
            row.insert(QLatin1String(field.key), field.shown(rule).value_or(DEFAULT_LABEL));
        shown << row;
    }
    return shown;
}

QVariantList AppRulesEditor::fields() const
{
    QVariantList shown;
    // DEFAULT_LABEL is put in front here because a field's own choices hold only real values.
    for (const Field &field : override_fields())
        shown << QVariantMap { { QStringLiteral("key"), QLatin1String(field.key) },
                               { QStringLiteral("label"), QLatin1String(field.label) },
                               { QStringLiteral("choices"), QStringList { DEFAULT_LABEL } + field.choices() } };
    return shown;
}

// Returns false, with no signal, for a blank name or one that already has a rule.
bool AppRulesEditor::add_rule(const QString &app)
{
    const QString name = app.trimmed();
    if (name.isEmpty())
        return false;
    for (const config::AppRule &rule : _rules)
        if (names_match(rule.app, name))
            return false;
    _rules.push_back(config::AppRule { name });
    emit rules_changed();
    emit edited();
    return true;
}

void AppRulesEditor::remove_rule(int index)
{
    // The size is cast to int so that a negative index is not compared as a huge unsigned number.
    if (index < 0 || index >= int(_rules.size()))
        return;
    _rules.erase(_rules.begin() + index);
    emit rules_changed();
    emit edited();
}

// Stores the name exactly as typed, blanks included, since rules() trims it later. Only edited is
// emitted, so a listener to rules_changed alone does not hear of it.
void AppRulesEditor::set_app(int index, const QString &app)
{
    if (index < 0 || index >= int(_rules.size()))
        return;
    _rules[index].app = app;
    emit edited();
}

// DEFAULT_LABEL clears the override, and other labels must be among the field's choices. An
// unknown key, row or label changes nothing and emits nothing.
void AppRulesEditor::set_override(int index, const QString &key, const QString &label)
{
    const Field *field = field_named(key);
    if (!field || index < 0 || index >= int(_rules.size()))
        return;
    if (label == DEFAULT_LABEL)
        field->take(_rules[index], std::nullopt);
    else if (field->choices().contains(label))
        field->take(_rules[index], label);
    else
        return;
    emit edited();
}

// Names differing only in case are listed once, in the first spelling met: "Mail", "mail", "Chat"
// becomes "Chat", "Mail".
void AppRulesEditor::refresh_running_apps()
{
    QStringList found;
    for (const std::string &name : platform::running_application_names()) {
        const QString app = QString::fromStdString(name);
        if (!found.contains(app, Qt::CaseInsensitive))
            found << app;
    }
    // Sorting before the comparison keeps a mere change in the order of the reported programs from
    // raising the signal.
    found.sort(Qt::CaseInsensitive);
    if (found == _running_apps)
        return;
    _running_apps = found;
    emit running_apps_changed();
}

} // namespace murmex::settings
