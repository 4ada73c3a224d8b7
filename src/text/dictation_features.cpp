/*
 * Takes one transcript through a fixed chain of steps. Cleaning comes first, so that markers can
 * only stem from voice commands; replacements precede the dictionary, which thus spells their
 * output too; markers turn into plain characters last, because the profile step still relies on
 * them.
 */
#include "text/dictation_features.h"

#include "text/command_markers.h"
#include "text/compiled_settings.h"
#include "text/profile_formatting.h"
#include "text/voice_commands.h"

namespace murmex::text
{

ProcessedTranscript process_transcript(const QString &raw_text, const QString &profile,
                                       const Replacements &replacements, const QStringList &personal_dictionary,
                                       bool voice_commands_enabled, const QString &command_prefix)
{
    QString text = sanitized(raw_text);
    QStringList actions;
    if (voice_commands_enabled) {
        PrefixedCommand command = extract_prefixed_command(text, sanitized(command_prefix));
        text = command.text;
        actions = command.actions;
        // A consumed command has left only markers or an empty text, so there are no phrases to
        // look for.
        if (!command.consumed)
            text = inline_commands(text);
    }
    const auto settings = compiled_settings(replacements, personal_dictionary);
    text = settings->apply_replacements(text);
    text = settings->apply_personal_dictionary(text);
    text = apply_profile(text, profile);
    return { to_plain(text), actions };
}

} // namespace murmex::text
