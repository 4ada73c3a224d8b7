#pragma once

#include <QChar>
#include <QString>

// What a voice command inserts travels through the steps as noncharacters: trimming and the full stop must tell
// a spoken line break at the edge of a chunk from whitespace that merely surrounded the speech.
namespace murmex::text
{

inline constexpr char16_t COMMAND_LINE_FEED = u'\uFDD0';
inline constexpr char16_t COMMAND_HYPHEN = u'\uFDD1';
inline constexpr char16_t COMMAND_SPACE = u'\uFDD2';
inline constexpr char16_t COMMAND_ENTER = u'\uFDD3';

bool is_command_char(QChar c);
bool is_line_break(QChar c);

// The inserted text in markers, and back.
QString as_command_output(const QString &inserted);
QString to_plain(QString text);

// Lone surrogates make every regular-expression match fail, and our own markers must not come from outside.
QString sanitized(const QString &text);

} // namespace murmex::text
