#pragma once

#include <QString>
#include <QStringList>

namespace murmex::settings
{

// The dictation languages offered by name, each stored as its two-letter code. "Automatic" stands for no code, which
// lets the speech service detect the language.
QStringList language_labels();

// The label for a stored code; an empty or unknown code shows as "Automatic".
QString language_label(const QString &code);

// The code for a label; "Automatic" and unknown labels give an empty code.
QString language_code(const QString &label);

} // namespace murmex::settings
