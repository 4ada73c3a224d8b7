#pragma once

#include "core/settings.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQmlIntegration/qqmlintegration.h>
#include <vector>

namespace murmex::settings
{

// The "Per-app rules" section's state: the list `app_rules` as the user edits it. Each rule is shown as a map of
// its application and one label per override ("app", "dictation_profile", "language", "typing_mode", "polish",
// "auto_enter"); an override the rule leaves alone shows as "Default".
class AppRulesEditor : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings window owns the one editor of its rules.")
    // Changes when a rule is added or removed, or all are read anew; edits inside a rule only say `edited`.
    Q_PROPERTY(QVariantList rules READ rules_for_page NOTIFY rules_changed)
    // The override fields in the order they are shown, each a map of its key, its label and its choices.
    Q_PROPERTY(QVariantList fields READ fields CONSTANT)
    // The applications with a window open now, by the names a rule matches; empty where the desktop does not say.
    Q_PROPERTY(QStringList running_apps READ running_apps NOTIFY running_apps_changed)

public:
    static inline const QString DEFAULT_LABEL = QStringLiteral("Default");

    explicit AppRulesEditor(QObject *parent = nullptr);

    void load(const std::vector<config::AppRule> &rules);
    // The rules as a save writes them: a rule whose application was cleared is left out.
    std::vector<config::AppRule> rules() const;

    QVariantList rules_for_page() const;
    QVariantList fields() const;
    QStringList running_apps() const { return _running_apps; }

    // False, and nothing is added, for a blank name or one that a rule already has (the first rule would win).
    Q_INVOKABLE bool add_rule(const QString &app);
    Q_INVOKABLE void remove_rule(int index);
    Q_INVOKABLE void set_app(int index, const QString &app);
    // `label` is one of the field's choices or "Default"; anything else leaves the rule as it is.
    Q_INVOKABLE void set_override(int index, const QString &field, const QString &label);
    // Looks at the open windows again.
    Q_INVOKABLE void refresh_running_apps();

signals:
    void rules_changed();
    void edited();
    void running_apps_changed();

private:
    std::vector<config::AppRule> _rules;
    QStringList _running_apps;
};

} // namespace murmex::settings
