#include "text/dictation_features.h"

#include <QRegularExpression>
#include <QStringView>
#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace murmex::text
{

namespace
{

struct VoiceInsert {
    QString phrase;
    QString inserted;
};

const std::vector<VoiceInsert> VOICE_COMMAND_INSERTS = {
    { QStringLiteral("new line"), QStringLiteral("\n") },
    { QStringLiteral("new paragraph"), QStringLiteral("\n\n") },
    { QStringLiteral("insert bullet list"), QStringLiteral("\n- ") },
    // A carriage return is typed as an Enter press of its own, which sends a message in a chat box or runs a
    // command, where a line feed in pasted text would only break the line.
    { QStringLiteral("press enter"), QStringLiteral("\r") },
};

const std::vector<std::pair<QString, QString>> VOICE_COMMAND_ACTIONS = {
    { QStringLiteral("undo last"), QStringLiteral("undo_last") },
};

const QStringList FILLER_WORDS = { QStringLiteral("um"),   QStringLiteral("uh"),       QStringLiteral("you know"),
                                   QStringLiteral("like"), QStringLiteral("actually"), QStringLiteral("basically") };
constexpr qsizetype LIGHT_FILLER_COUNT = 3;

// What a voice command inserts travels through the steps as noncharacters: trimming and the full stop must tell
// a spoken line break at the edge of a chunk from whitespace that merely surrounded the speech.
constexpr char16_t COMMAND_LINE_FEED = u'\uFDD0';
constexpr char16_t COMMAND_HYPHEN = u'\uFDD1';
constexpr char16_t COMMAND_SPACE = u'\uFDD2';
constexpr char16_t COMMAND_ENTER = u'\uFDD3';

bool is_command_char(QChar c)
{
    return c == COMMAND_LINE_FEED || c == COMMAND_HYPHEN || c == COMMAND_SPACE || c == COMMAND_ENTER;
}

bool is_line_break(QChar c)
{
    return c == u'\n' || c == u'\r' || c == COMMAND_LINE_FEED || c == COMMAND_ENTER;
}

QString as_command_output(const QString &inserted)
{
    QString out = inserted;
    for (QChar &c : out) {
        if (c == u'\n')
            c = COMMAND_LINE_FEED;
        else if (c == u'\r')
            c = COMMAND_ENTER;
        else if (c == u'-')
            c = COMMAND_HYPHEN;
        else if (c == u' ')
            c = COMMAND_SPACE;
    }
    return out;
}

QString to_plain(QString text)
{
    for (QChar &c : text) {
        if (c == COMMAND_LINE_FEED)
            c = u'\n';
        else if (c == COMMAND_HYPHEN)
            c = u'-';
        else if (c == COMMAND_SPACE)
            c = u' ';
        else if (c == COMMAND_ENTER)
            c = u'\r';
    }
    return text;
}

// Lone surrogates make every regular-expression match fail, and our own markers must not come from outside.
QString sanitized(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
        } else if (c.isSurrogate() || is_command_char(c)) {
            out += QChar(QChar::ReplacementCharacter);
        } else {
            out += c;
        }
    }
    return out;
}

const QString WORD_CLASS = QStringLiteral("[\\p{L}\\p{N}_]");

bool is_word_char(char32_t code_point)
{
    return code_point == U'_' || QChar::isLetterOrNumber(code_point);
}

char32_t first_code_point(QStringView text)
{
    if (text.size() > 1 && text[0].isHighSurrogate() && text[1].isLowSurrogate())
        return QChar::surrogateToUcs4(text[0], text[1]);
    return text[0].unicode();
}

char32_t last_code_point(QStringView text)
{
    const qsizetype n = text.size();
    if (n > 1 && text[n - 1].isLowSurrogate() && text[n - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(text[n - 2], text[n - 1]);
    return text[n - 1].unicode();
}

qsizetype length_in_characters(const QString &text)
{
    return std::count_if(text.begin(), text.end(), [](QChar c) { return !c.isLowSurrogate(); });
}

// The boundary is tested at the phrase's own ends: next to a non-word end, a word character must stand.
QString boundary_before(const QString &phrase)
{
    return is_word_char(first_code_point(phrase)) ? "(?<!" + WORD_CLASS + ")" : "(?<=" + WORD_CLASS + ")";
}

QString boundary_after(const QString &phrase)
{
    return is_word_char(last_code_point(phrase)) ? "(?!" + WORD_CLASS + ")" : "(?=" + WORD_CLASS + ")";
}

// Alternatives in order; neighbours with the same boundaries share them, which keeps the order (a failed boundary
// after one alternative backtracks into the next) and keeps a large dictionary cheap to compile.
QString whole_words_pattern(const QStringList &phrases)
{
    QStringList items;
    for (qsizetype i = 0; i < phrases.size();) {
        const QString before = boundary_before(phrases[i]);
        const QString after = boundary_after(phrases[i]);
        QStringList run;
        for (; i < phrases.size() && boundary_before(phrases[i]) == before && boundary_after(phrases[i]) == after; ++i)
            run += QRegularExpression::escape(phrases[i]);
        items += before + "(?:" + run.join(u'|') + ")" + after;
    }
    return items.size() == 1 ? items.first() : "(?:" + items.join(u'|') + ")";
}

QRegularExpression compiled(const QString &pattern)
{
    QRegularExpression re(pattern,
                          QRegularExpression::UseUnicodePropertiesOption | QRegularExpression::CaseInsensitiveOption);
    re.optimize();
    return re;
}

bool word_char_before(const QString &text, qsizetype pos)
{
    return pos > 0 && is_word_char(last_code_point(QStringView(text).left(pos)));
}

bool word_char_at(const QString &text, qsizetype pos)
{
    return pos < text.size() && is_word_char(first_code_point(QStringView(text).mid(pos)));
}

struct Match {
    qsizetype start = -1;
    qsizetype length = 0;
};

// Whole-word matches of a list of phrases, first phrase winning at a position. One regular expression as a rule;
// a phrase too long for one is searched directly so that no input is silently ignored.
class WordMatcher
{
public:
    explicit WordMatcher(const QStringList &phrases)
    {
        _re = compiled(whole_words_pattern(phrases));
        if (!_re.isValid() && phrases.size() == 1)
            _phrase = phrases.first();
    }

    Match next(const QString &text, qsizetype from) const
    {
        if (_re.isValid()) {
            const QRegularExpressionMatch m = _re.match(text, from);
            return m.hasMatch() ? Match { m.capturedStart(), m.capturedLength() } : Match {};
        }
        if (_phrase.isEmpty())
            return {};
        const bool word_first = is_word_char(first_code_point(_phrase));
        const bool word_last = is_word_char(last_code_point(_phrase));
        for (qsizetype at = text.indexOf(_phrase, from, Qt::CaseInsensitive); at >= 0;
             at = text.indexOf(_phrase, at + 1, Qt::CaseInsensitive)) {
            const qsizetype end = at + _phrase.size();
            if (word_char_before(text, at) != word_first && word_char_at(text, end) != word_last)
                return { at, _phrase.size() };
        }
        return {};
    }

private:
    QRegularExpression _re;
    QString _phrase;
};

template<typename Replace> QString replace_all(const QString &text, const WordMatcher &matcher, Replace replacement)
{
    QString out;
    qsizetype last = 0;
    for (Match m = matcher.next(text, 0); m.start >= 0; m = matcher.next(text, m.start + m.length)) {
        out += QStringView(text).mid(last, m.start - last);
        out += replacement(QStringView(text).mid(m.start, m.length));
        last = m.start + m.length;
    }
    if (last == 0)
        return text;
    out += QStringView(text).mid(last);
    return out;
}

QString replace_whole_words(const QString &text, const WordMatcher &matcher, const QString &value)
{
    return replace_all(text, matcher, [&](QStringView) { return value; });
}

// The fixed phrases are compiled once; a compiled expression is safe to match from several threads.
std::vector<WordMatcher> matchers_of(const QStringList &phrases)
{
    std::vector<WordMatcher> matchers;
    for (const QString &phrase : phrases)
        matchers.emplace_back(QStringList { phrase });
    return matchers;
}

const std::vector<WordMatcher> &insert_matchers()
{
    static const std::vector<WordMatcher> matchers = [] {
        QStringList phrases;
        for (const VoiceInsert &insert : VOICE_COMMAND_INSERTS)
            phrases << insert.phrase;
        return matchers_of(phrases);
    }();
    return matchers;
}

const std::vector<WordMatcher> &filler_matchers()
{
    static const std::vector<WordMatcher> matchers = matchers_of(FILLER_WORDS);
    return matchers;
}

bool is_space_like(QChar c)
{
    return c == u' ' || c == u'\t' || c == COMMAND_SPACE;
}

// Each run of characters accepted by `in_run` (at least `min_run` long) becomes one space; a spoken space in the
// run is what survives, so a bullet keeps its space after trimming.
template<typename InRun> QString collapse_runs(const QString &text, InRun in_run, qsizetype min_run)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        if (!in_run(text.at(i))) {
            out += text.at(i++);
            continue;
        }
        qsizetype end = i;
        bool spoken = false;
        while (end < text.size() && in_run(text.at(end)))
            spoken |= text.at(end++) == COMMAND_SPACE;
        if (end - i >= min_run)
            out += spoken ? QChar(COMMAND_SPACE) : QChar(u' ');
        else
            out += QStringView(text).mid(i, end - i);
        i = end;
    }
    return out;
}

QString trim_whitespace(const QString &text)
{
    return text.trimmed();
}

struct PrefixedCommand {
    QString text;
    QStringList actions;
    bool consumed = false;
};

PrefixedCommand _extract_prefixed_command(const QString &text, const QString &command_prefix)
{
    const QString prefix = (command_prefix.isEmpty() ? DEFAULT_COMMAND_PREFIX : command_prefix).trimmed().toLower();
    const QString lowered = text.trimmed().toLower();
    if (prefix.isEmpty() || !lowered.startsWith(prefix + u' '))
        return { text, {}, false };
    const QString word = lowered.mid(prefix.size() + 1).trimmed();
    for (const auto &[phrase, action] : VOICE_COMMAND_ACTIONS) {
        if (word == phrase)
            return { QString(), { action }, true };
    }
    for (const VoiceInsert &insert : VOICE_COMMAND_INSERTS) {
        if (word == insert.phrase)
            return { as_command_output(insert.inserted), {}, true };
    }
    return { text, {}, false };
}

QString _inline_commands(const QString &text)
{
    QString out = text;
    for (size_t i = 0; i < VOICE_COMMAND_INSERTS.size(); ++i)
        out = replace_whole_words(out, insert_matchers()[i], as_command_output(VOICE_COMMAND_INSERTS[i].inserted));
    // The service writes "Thanks, press enter." for a pause and a sentence's end: a comma before the press and the
    // punctuation after it would otherwise be typed around it, the full stop after the message was sent.
    static const QRegularExpression around_enter(QStringLiteral("[,;:]?\\s*\\x{FDD3}[.,;:!?]*"));
    out.replace(around_enter, QString(QChar(COMMAND_ENTER)));
    return out;
}

// The user's replacements and dictionary compiled into matchers. Built once per change of those settings and
// shared between calls: compiling the patterns costs far more than running them on a chunk.
class CompiledSettings
{
public:
    CompiledSettings(const Replacements &replacements, const QStringList &personal_dictionary)
        : _replacements_source(replacements)
        , _dictionary_source(personal_dictionary)
    {
        _compile_replacements();
        _compile_dictionary();
    }

    bool made_from(const Replacements &replacements, const QStringList &personal_dictionary) const
    {
        return _replacements_source == replacements && _dictionary_source == personal_dictionary;
    }

    QString apply_replacements(const QString &text) const
    {
        QString out = text;
        for (const auto &[matcher, value] : _replacements)
            out = replace_whole_words(out, matcher, value);
        return out;
    }

    QString apply_personal_dictionary(const QString &text) const;

private:
    void _compile_replacements()
    {
        Replacements pairs;
        for (const auto &[key, value] : _replacements_source) {
            const QString k = sanitized(key).trimmed();
            const QString v = sanitized(value).trimmed();
            if (!k.isEmpty() && !v.isEmpty())
                pairs.append({ k, v });
        }
        std::stable_sort(pairs.begin(), pairs.end(), [](const auto &a, const auto &b) {
            return length_in_characters(a.first) > length_in_characters(b.first);
        });
        for (const auto &[key, value] : pairs)
            _replacements.emplace_back(WordMatcher({ key }), value);
    }

    void _compile_dictionary()
    {
        QStringList lowered;
        for (const QString &raw : _dictionary_source) {
            const QString term = sanitized(raw).trimmed();
            if (term.isEmpty())
                continue;
            const QString key = term.toLower();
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

    Replacements _replacements_source;
    QStringList _dictionary_source;
    std::vector<std::pair<WordMatcher, QString>> _replacements;
    std::vector<WordMatcher> _dictionary_groups;
    QHash<QString, QString> _spelling;
};

QString CompiledSettings::apply_personal_dictionary(const QString &text) const
{
    const std::vector<WordMatcher> &groups = _dictionary_groups;
    if (groups.empty())
        return text;
    std::vector<Match> pending(groups.size());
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
            if (pending[g].start >= 0 && pending[g].start < last)
                pending[g] = groups[g].next(text, last);
        }
    }
    if (last == 0)
        return text;
    out += QStringView(text).mid(last);
    return out;
}

// The settings rarely change between chunks, so the last compiled set is kept; a compiled set is immutable and
// its expressions are safe to match from several threads.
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
    auto fresh = std::make_shared<const CompiledSettings>(replacements, personal_dictionary);
    const std::lock_guard guard(lock);
    last = fresh;
    return fresh;
}

QString _clean_spaces(const QString &text)
{
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(u'\r', u'\n');
    out = collapse_runs(out, is_space_like, 1);
    QString spaced;
    spaced.reserve(out.size());
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        const bool next_to_break
            = (i > 0 && is_line_break(out.at(i - 1))) || (i + 1 < out.size() && is_line_break(out.at(i + 1)));
        if (!(is_space_like(c) && next_to_break))
            spaced += c;
    }
    return trim_whitespace(spaced);
}

QString _remove_fillers(const QString &text, bool full_set)
{
    const qsizetype count = full_set ? FILLER_WORDS.size() : LIGHT_FILLER_COUNT;
    QString out = text;
    for (qsizetype i = 0; i < count; ++i)
        out = replace_whole_words(out, filler_matchers()[i], QString());
    // Line breaks are spared: a spoken "new paragraph" must not shrink to a space.
    const auto collapsible = [](QChar c) { return (c.isSpace() && !is_line_break(c)) || c == COMMAND_SPACE; };
    return trim_whitespace(collapse_runs(out, collapsible, 2));
}

QString _apply_profile(const QString &text, const QString &profile)
{
    const QString name = profile.trimmed().toLower();
    if (name == u"code_notes")
        return trim_whitespace(text);
    if (name != u"email" && name != u"docs")
        return _clean_spaces(text);

    QString out = _clean_spaces(_remove_fillers(text, name == u"docs"));
    // Spoken line breaks and bullets at the edges stay outside the sentence: "hello new line" ends "Hello.\n".
    qsizetype begin = 0;
    qsizetype end = out.size();
    while (begin < end && is_command_char(out.at(begin)))
        ++begin;
    while (end > begin && is_command_char(out.at(end - 1)))
        --end;
    if (begin == end)
        return out;
    const QChar last = out.at(end - 1);
    if (last != u'.' && last != u'!' && last != u'?')
        out.insert(end, u'.');
    const qsizetype first_size = out.at(begin).isHighSurrogate() && begin + 1 < out.size() ? 2 : 1;
    out.replace(begin, first_size, out.mid(begin, first_size).toUpper());
    return out;
}

} // namespace

ProcessedTranscript process_transcript(const QString &raw_text, const QString &profile,
                                       const Replacements &replacements, const QStringList &personal_dictionary,
                                       bool voice_commands_enabled, const QString &command_prefix)
{
    QString text = sanitized(raw_text);
    QStringList actions;
    if (voice_commands_enabled) {
        PrefixedCommand command = _extract_prefixed_command(text, sanitized(command_prefix));
        text = command.text;
        actions = command.actions;
        if (!command.consumed)
            text = _inline_commands(text);
    }
    const auto settings = compiled_settings(replacements, personal_dictionary);
    text = settings->apply_replacements(text);
    text = settings->apply_personal_dictionary(text);
    text = _apply_profile(text, profile);
    return { to_plain(text), actions };
}

} // namespace murmex::text
