/*
 * Swaps line breaks, hyphens and spaces for noncharacters and back, one UTF-16 unit for one, so
 * positions in the text hold. process_transcript() runs outside text through sanitized() before
 * as_command_output() adds markers, and calls to_plain() last, so a marker met in between is a
 * spoken one.
 */
#include "text/command_markers.h"

namespace murmex::text
{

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
    // The bullet insert "\n- " becomes U+FDD0 U+FDD1 U+FDD2.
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
QString sanitized(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A whole pair is copied and ++i steps over its second half; a lone half or a marker
        // becomes one U+FFFD.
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

} // namespace murmex::text
