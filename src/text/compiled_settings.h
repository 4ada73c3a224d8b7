#pragma once

#include "text/dictation_features.h"
#include "text/word_matcher.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

namespace murmex::text
{

// The user's replacements and dictionary compiled into matchers. Built once per change of those settings and
// shared between calls: compiling the patterns costs far more than running them on a chunk.
class CompiledSettings
{
public:
    CompiledSettings(const Replacements &replacements, const QStringList &personal_dictionary);

    bool made_from(const Replacements &replacements, const QStringList &personal_dictionary) const;

    QString apply_replacements(const QString &text) const;
    QString apply_personal_dictionary(const QString &text) const;

private:
    void _compile_replacements();
    void _compile_dictionary();

    Replacements _replacements_source;
    QStringList _dictionary_source;
    std::vector<std::pair<WordMatcher, QString>> _replacements;
    std::vector<WordMatcher> _dictionary_groups;
    QHash<QString, QString> _spelling;
};

// The settings rarely change between chunks, so the last compiled set is kept; a compiled set is immutable and
// its expressions are safe to match from several threads.
std::shared_ptr<const CompiledSettings> compiled_settings(const Replacements &replacements,
                                                          const QStringList &personal_dictionary);

} // namespace murmex::text
