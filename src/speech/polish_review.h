#pragma once

#include "core/settings.h"

#include <QString>
#include <QStringList>

// Whether a polished reply may replace the dictation: a polish may tidy the words, never cost them.
namespace murmex::speech
{

// The notice that the text is delivered unpolished, e.g. polish_notice("took too long").
QString polish_notice(const QString &why);

// The notice that says why the reply is refused, empty when it is taken. Refused: an empty reply, one the model
// did not finish ("stop"), one far shorter or longer than the dictation for its style, one that lost line breaks
// the dictation had (but bullet notes may rearrange lines), or one missing a dictionary term the dictation held.
QString polish_refusal(config::Polish style, const QString &dictation, const QString &reply,
                       const QString &finish_reason, const QStringList &dictionary);

} // namespace murmex::speech
