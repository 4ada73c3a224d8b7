/*
 * Translates typing modes to and from their stored names and labels. The lookups all go through
 * one table, so a new mode needs only its enum value and a row there.
 */
#include "core/typing_mode.h"

namespace murmex::config
{

namespace
{

struct Choice {
    TypingMode mode;
    const char *name;
    const char *label;
};

// The order is the one typing_mode_names returns, and the first row is also what choice_of falls
// back to.
constexpr Choice CHOICES[] = {
    { TypingMode::compatible, "compatible", "Compatible" },
    { TypingMode::fast, "fast", "Fast" },
    { TypingMode::paste, "paste", "Paste" },
};

const Choice &choice_of(TypingMode mode)
{
    for (const Choice &choice : CHOICES)
        if (choice.mode == mode)
            return choice;
    return CHOICES[0];
}

} // namespace

QStringList typing_mode_names()
{
    QStringList names;
    for (const Choice &choice : CHOICES)
        names << QString::fromLatin1(choice.name);
    return names;
}

QString typing_mode_label(TypingMode mode)
{
    return QString::fromLatin1(choice_of(mode).label);
}

QString typing_mode_name(TypingMode mode)
{
    return QString::fromLatin1(choice_of(mode).name);
}

TypingMode typing_mode_from(const QString &text)
{
    // " Fast " trims to "Fast" and matches "fast"; labels are not compared.
    const QString wanted = text.trimmed();
    for (const Choice &choice : CHOICES)
        if (wanted.compare(QLatin1String(choice.name), Qt::CaseInsensitive) == 0)
            return choice.mode;
    return TypingMode::compatible;
}

} // namespace murmex::config
