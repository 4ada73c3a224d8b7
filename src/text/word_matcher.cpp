/*
 * Finds whole phrases in a text, ignoring case, and replaces them. A WordMatcher turns its phrases
 * into one expression with boundary tests around them; next() reports the first match from a
 * position, and replace_all() steps through these matches. If a single phrase gives an expression
 * that does not compile, next() searches for it literally under the same boundary rule. Phrases
 * must not be empty, since the boundary tests read their first and last characters.
 */
#include "text/word_matcher.h"

#include <QStringView>
#include <algorithm>

namespace murmex::text
{

namespace
{

const QString WORD_CLASS = QStringLiteral("[\\p{L}\\p{N}_]");

// Must accept the same characters as WORD_CLASS, or the literal search and the expression would
// disagree on boundaries.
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

// The boundary is tested at the phrase's own ends: next to a non-word end, a word character must stand.
QString boundary_before(const QString &phrase)
{
    return is_word_char(first_code_point(phrase)) ? "(?<!" + WORD_CLASS + ")" : "(?<=" + WORD_CLASS + ")";
}

// "c++" does not end in a word character, so "c++x" matches and "c++ x" does not, as with \b.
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
        // The first phrase fits its own boundaries, so each run takes at least one phrase and the
        // outer loop advances.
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
    // Compiles the pattern now rather than on the first match.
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

template<typename Replace> QString replace_all(const QString &text, const WordMatcher &matcher, Replace replacement)
{
    QString out;
    qsizetype last = 0;
    for (Match m = matcher.next(text, 0); m.start >= 0; m = matcher.next(text, m.start + m.length)) {
        out += QStringView(text).mid(last, m.start - last);
        out += replacement(QStringView(text).mid(m.start, m.length));
        last = m.start + m.length;
    }
    // Matches are never empty, so last is still 0 only when nothing matched.
    if (last == 0)
        return text;
    out += QStringView(text).mid(last);
    return out;
}

} // namespace

WordMatcher::WordMatcher(const QStringList &phrases)
{
    _re = compiled(whole_words_pattern(phrases));
    if (!_re.isValid() && phrases.size() == 1)
        _phrase = phrases.first();
}

Match WordMatcher::next(const QString &text, qsizetype from) const
{
    if (_re.isValid()) {
        // Matching the whole text from an offset lets the lookbehind see the character before it;
        // a cut-off copy would start with a false boundary.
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
        // A word end needs a non-word neighbour, and the reverse: "cat" in "concat" is refused
        // because "n" stands before it.
        if (word_char_before(text, at) != word_first && word_char_at(text, end) != word_last)
            return { at, _phrase.size() };
    }
    return {};
}

QString replace_whole_words(const QString &text, const WordMatcher &matcher, const QString &value)
{
    // The value goes in as it is; a "\1" in it is not read as a group reference.
    return replace_all(text, matcher, [&](QStringView) { return value; });
}

// Keeps the order of the phrases, because callers pick a matcher by its phrase's index.
std::vector<WordMatcher> matchers_of(const QStringList &phrases)
{
    std::vector<WordMatcher> matchers;
    for (const QString &phrase : phrases)
        matchers.emplace_back(QStringList { phrase });
    return matchers;
}

// Skips low surrogates, so an emoji stored as two units counts once.
qsizetype length_in_characters(const QString &text)
{
    return std::count_if(text.begin(), text.end(), [](QChar c) { return !c.isLowSurrogate(); });
}

} // namespace murmex::text
