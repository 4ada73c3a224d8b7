#pragma once

#include <QString>

// The dictation profile's last touch on the text: "code_notes" keeps it as spoken, "email" and "docs" drop filler
// words and make a sentence of it, any other profile only tidies the spaces. Command markers are kept.
namespace murmex::text
{

QString apply_profile(const QString &text, const QString &profile);

} // namespace murmex::text
