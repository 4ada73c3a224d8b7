/*
 * Cleans and sorts the user's replacements and dictionary terms in the constructor and afterwards
 * only reads them, so calls can share one object. Replacements run one after another over the
 * whole text, while the dictionary makes a single pass and looks up each match's spelling by its
 * lowercase form. compiled_settings() hands out the last set again while both sources compare
 * equal.
 */
#include "text/compiled_settings.h"

#include "text/command_markers.h"

#include <QStringView>
#include <algorithm>
#include <mutex>
#include <optional>

namespace murmex::text
{

CompiledSettings::CompiledSettings(const Replacements &replacements, const QStringList &personal_dictionary)
    : _replacements_source(replacements)
    , _dictionary_source(personal_dictionary)
{
    _compile_replacements();
    _compile_dictionary();
}

bool CompiledSettings::made_from(const Replacements &replacements, const QStringList &personal_dictionary) const
{
    return _replacements_source == replacements && _dictionary_source == personal_dictionary;
}

QString CompiledSettings::apply_replacements(const QString &text) const
{
    QString out = text;
    // Each pair works on the result of those before it: with "new york" to "NY city" and "city" to
    // "town", "new york" ends as "NY town".
    for (const auto &[matcher, value] : _replacements)
        out = replace_whole_words(out, matcher, value);
    return out;
}

QString CompiledSettings::apply_personal_dictionary(const QString &text) const
{
    const std::vector<WordMatcher> &groups = _dictionary_groups;
    if (groups.empty())
        return text;
    std::vector<Match> pending(groups.size());
    // Holds each group's next match in the original text, so an inserted spelling is never matched
    // again.
    for (size_t g = 0; g < groups.size(); ++g)
        pending[g] = groups[g].next(text, 0);
    QString out;
    qsizetype last = 0;
    while (true) {
        std::optional<size_t> best;
        for (size_t g = 0; g < groups.size(); ++g) {
            if (pending[g].start >= 0 && (!best || pending[g].start < pending[*best].start))
                best = g;
        }
        if (!best)
            break;
        const Match m = pending[*best];
        const QString found = text.mid(m.start, m.length);
        out += QStringView(text).mid(last, m.start - last);
        out += _spelling.value(found.toLower(), found);
        last = m.start + m.length;
        for (size_t g = 0; g < groups.size(); ++g) {
            // Only matches that start before the end of the accepted one, itself included, need a
            // new search; the others still stand.
            if (pending[g].start >= 0 && pending[g].start < last)
                pending[g] = groups[g].next(text, last);
        }
    }
    if (last == 0)
        return text;
    out += QStringView(text).mid(last);
    return out;
}

void CompiledSettings::_compile_replacements()
{
    Replacements pairs;
    for (const auto &[key, value] : _replacements_source) {
        const QString k = sanitized(key).trimmed();
        const QString v = sanitized(value).trimmed();
        // Dropping empty values means a replacement cannot delete a word; an empty key would give
        // the matcher no first character to test.
        if (!k.isEmpty() && !v.isEmpty())
            pairs.append({ k, v });
    }
    // Longer keys run first, so "new york city" is replaced before "new york" can break it up;
    // equal lengths keep the settings order.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto &a, const auto &b) {
        return length_in_characters(a.first) > length_in_characters(b.first);
    });
    for (const auto &[key, value] : pairs)
        _replacements.emplace_back(WordMatcher({ key }), value);
}

void CompiledSettings::_compile_dictionary()
{
    QStringList lowered;
    for (const QString &raw : _dictionary_source) {
        const QString term = sanitized(raw).trimmed();
        if (term.isEmpty())
            continue;
        const QString key = term.toLower();
        // "Qt" followed by "QT" gives one key, "qt", with the later spelling "QT".
        if (!_spelling.contains(key))
            lowered.append(key);
        _spelling.insert(key, term);
    }
    if (lowered.isEmpty())
        return;
    std::stable_sort(lowered.begin(), lowered.end(), [](const QString &a, const QString &b) {
        return length_in_characters(a) > length_in_characters(b);
    });

    // One pattern as a rule; a dictionary too big for one regular expression is split into consecutive groups
    // and the earliest match wins, the earlier group on a tie, which keeps "first alternative wins" at each
    // position.
    constexpr qsizetype GROUP_PATTERN_SIZE = 8000;
    QStringList group;
    qsizetype group_size = 0;
    for (const QString &key : lowered) {
        // Doubling allows for a backslash before every character. Keys of 10 units count 21 and
        // add 22, so 363 of them fit in a group; a key longer than the limit gets a group to
        // itself.
        const qsizetype size = 2 * key.size() + 1;
        if (!group.isEmpty() && group_size + size > GROUP_PATTERN_SIZE) {
            _dictionary_groups.emplace_back(group);
            group.clear();
            group_size = 0;
        }
        group.append(key);
        group_size += size + 1;
    }
    _dictionary_groups.emplace_back(group);
}

std::shared_ptr<const CompiledSettings> compiled_settings(const Replacements &replacements,
                                                          const QStringList &personal_dictionary)
{
    static std::mutex lock;
    static std::shared_ptr<const CompiledSettings> last;
    {
        const std::lock_guard guard(lock);
        if (last && last->made_from(replacements, personal_dictionary))
            return last;
    }
    // Compiled outside the lock so that other callers are not held up; two threads may both build
    // a set, and the later store stays.
    auto fresh = std::make_shared<const CompiledSettings>(replacements, personal_dictionary);
    const std::lock_guard guard(lock);
    last = fresh;
    return fresh;
}

} // namespace murmex::text
