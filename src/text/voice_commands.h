#pragma once

#include <QString>
#include <QStringList>

// Spoken commands: a whole chunk led by the command prefix ("command undo last"), and phrases such as "new line"
// anywhere in the speech. What they insert comes out as command markers.
namespace murmex::text
{

struct PrefixedCommand {
    QString text;
    QStringList actions;
    bool consumed = false;
};

// An empty command_prefix counts as "command".
PrefixedCommand extract_prefixed_command(const QString &text, const QString &command_prefix);

QString inline_commands(const QString &text);

} // namespace murmex::text
