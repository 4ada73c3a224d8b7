#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

// Turns recognised speech into the text to type: voice commands, the user's replacements and dictionary, and the
// dictation profile. Safe from any thread, no errors; the last compiled replacements and dictionary are kept, so a
// call with unchanged settings only runs the patterns.
namespace murmex::text
{

// Ordered like the settings file's text_replacements object.
using Replacements = QList<std::pair<QString, QString>>;

// Empty `text` means nothing to type. Any other text is typed even when it is only line breaks: those came from
// a voice command ("new line" as a whole Live chunk) and must reach the target window.
struct ProcessedTranscript {
    QString text;
    QStringList actions;
};

inline const QString DEFAULT_PROFILE = QStringLiteral("notes");
inline const QString DEFAULT_COMMAND_PREFIX = QStringLiteral("command");

// A null raw_text counts as empty; an empty command_prefix counts as "command".
ProcessedTranscript process_transcript(const QString &raw_text, const QString &profile = DEFAULT_PROFILE,
                                       const Replacements &replacements = {},
                                       const QStringList &personal_dictionary = {}, bool voice_commands_enabled = true,
                                       const QString &command_prefix = DEFAULT_COMMAND_PREFIX);

} // namespace murmex::text
