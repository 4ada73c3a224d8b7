#pragma once

#include "core/settings.h"

#include <QString>
#include <QStringList>

// What the chat model is asked to do with a dictation, per polish style.
namespace murmex::speech
{

// The system message for a style; `custom_prompt` is the user's instruction for the custom style. Every style is
// told to keep line breaks and bullets, to keep the dictionary's terms exactly as written, and to answer with the
// text alone. Empty for off, and for custom without an instruction.
QString polish_system_message(config::Polish style, const QString &custom_prompt, const QStringList &dictionary);

} // namespace murmex::speech
