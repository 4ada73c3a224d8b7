#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <vector>

// Case-insensitive whole-word search for phrases, shared by the voice commands, the user's replacements and
// dictionary, and the filler words.
namespace murmex::text
{

struct Match {
    qsizetype start = -1;
    qsizetype length = 0;
};

// Whole-word matches of a list of phrases, first phrase winning at a position. One regular expression as a rule;
// a phrase too long for one is searched directly so that no input is silently ignored.
class WordMatcher
{
public:
    explicit WordMatcher(const QStringList &phrases);

    Match next(const QString &text, qsizetype from) const;

private:
    QRegularExpression _re;
    QString _phrase;
};

QString replace_whole_words(const QString &text, const WordMatcher &matcher, const QString &value);

// The fixed phrases are compiled once; a compiled expression is safe to match from several threads.
std::vector<WordMatcher> matchers_of(const QStringList &phrases);

qsizetype length_in_characters(const QString &text);

} // namespace murmex::text
