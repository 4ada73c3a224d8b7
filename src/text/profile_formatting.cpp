/*
 * Shapes the text by profile name: one branch only trims, the default tidies spaces, and two also
 * drop fillers, then capitalise and punctuate the whole text as one sentence. Markers are not
 * whitespace to QString, so trimming leaves spoken breaks and bullets in place, and the helpers
 * test for them explicitly where they matter.
 */
#include "text/profile_formatting.h"

#include "text/command_markers.h"
#include "text/word_matcher.h"

#include <QStringList>
#include <QStringView>
#include <vector>

namespace murmex::text
{

namespace
{

// The order matters: "email" removes only the first LIGHT_FILLER_COUNT entries, "docs" all of
// them.
const QStringList FILLER_WORDS = { QStringLiteral("um"),   QStringLiteral("uh"),       QStringLiteral("you know"),
                                   QStringLiteral("like"), QStringLiteral("actually"), QStringLiteral("basically") };
constexpr qsizetype LIGHT_FILLER_COUNT = 3;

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

// Folds breaks to "\n", then cuts each run of spaces to one, so that looking one character either
// way finds every space beside a break: "a \n\t b" becomes "a\nb". A bullet's spoken space
// survives because the hyphen marker stands between it and the break.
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
    // Taking "um" out of "so um we" leaves two spaces, which become one; the minimum of 2 leaves
    // single whitespace characters as they are.
    return trim_whitespace(collapse_runs(out, collapsible, 2));
}

} // namespace

QString apply_profile(const QString &text, const QString &profile)
{
    const QString name = profile.trimmed().toLower();
    if (name == u"code_notes")
        return trim_whitespace(text);
    if (name != u"email" && name != u"docs")
        return _clean_spaces(text);

    // Fillers go first: removing "um" from "a\num b" leaves a space after the break, which
    // _clean_spaces() then drops.
    QString out = _clean_spaces(_remove_fillers(text, name == u"docs"));
    // Spoken line breaks and bullets at the edges stay outside the sentence: "hello new line" ends "Hello.\n".
    qsizetype begin = 0;
    qsizetype end = out.size();
    while (begin < end && is_command_char(out.at(begin)))
        ++begin;
    while (end > begin && is_command_char(out.at(end - 1)))
        --end;
    // Nothing but markers, or nothing at all: there is no sentence to finish.
    if (begin == end)
        return out;
    const QChar last = out.at(end - 1);
    if (last != u'.' && last != u'!' && last != u'?')
        out.insert(end, u'.');
    // A letter outside the basic plane takes two units, and toUpper() needs both. begin is still
    // valid here because the full stop went in after it.
    const qsizetype first_size = out.at(begin).isHighSurrogate() && begin + 1 < out.size() ? 2 : 1;
    out.replace(begin, first_size, out.mid(begin, first_size).toUpper());
    return out;
}

} // namespace murmex::text
