#include "text/voice_commands.h"

#include "text/command_markers.h"
#include "text/dictation_features.h"
#include "text/word_matcher.h"

#include <QRegularExpression>
#include <utility>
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

} // namespace

PrefixedCommand extract_prefixed_command(const QString &text, const QString &command_prefix)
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

QString inline_commands(const QString &text)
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

} // namespace murmex::text
