/*
 * Translates between the language names shown to the user and the codes that are stored, both ways
 * from one table, with "Automatic" as the fallback.
 */
#include "language_choice.h"

#include <array>
#include <utility>

namespace murmex::settings
{

namespace
{

const QString AUTOMATIC = QStringLiteral("Automatic");

// Languages that both the batch and the realtime speech models transcribe.
constexpr std::array<std::pair<const char *, const char *>, 13> LANGUAGES { {
    { "ar", "Arabic" },
    { "zh", "Chinese" },
    { "nl", "Dutch" },
    { "en", "English" },
    { "fr", "French" },
    { "de", "German" },
    { "hi", "Hindi" },
    { "it", "Italian" },
    { "ja", "Japanese" },
    { "ko", "Korean" },
    { "pt", "Portuguese" },
    { "ru", "Russian" },
    { "es", "Spanish" },
} };

} // namespace

// "Automatic" comes first, then the languages in table order, which is alphabetical by name.
QStringList language_labels()
{
    QStringList labels { AUTOMATIC };
    for (const auto &[code, name] : LANGUAGES)
        labels << QString::fromLatin1(name);
    return labels;
}

// Case and surrounding spaces are ignored, so " EN " gives "English"; a regional code such as
// "en-US" matches nothing and shows as "Automatic".
QString language_label(const QString &code)
{
    const QString wanted = code.trimmed().toLower();
    for (const auto &[known, name] : LANGUAGES) {
        if (wanted == QLatin1String(known))
            return QString::fromLatin1(name);
    }
    return AUTOMATIC;
}

// Unlike the codes, names are matched with their case: "english" gives an empty code.
QString language_code(const QString &label)
{
    for (const auto &[code, name] : LANGUAGES) {
        if (label.trimmed() == QLatin1String(name))
            return QString::fromLatin1(code);
    }
    return {};
}

} // namespace murmex::settings
