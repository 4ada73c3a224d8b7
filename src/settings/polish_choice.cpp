/*
 * Offers the rewrite styles as labels built from their config names, and finds the style again
 * from a label.
 */
#include "polish_choice.h"

#include <array>

namespace murmex::settings
{

namespace
{

// Sets the order shown. A style left out is not offered, and its label would read back as off.
constexpr std::array POLISHES { config::Polish::off,     config::Polish::clean, config::Polish::email,
                                config::Polish::message, config::Polish::notes, config::Polish::custom };

} // namespace

QString polish_label(config::Polish polish)
{
    const QString name = config::name_of(polish);
    return name.left(1).toUpper() + name.mid(1);
}

QStringList polish_labels()
{
    QStringList labels;
    for (const config::Polish polish : POLISHES)
        labels << polish_label(polish);
    return labels;
}

// Compares against freshly built labels, so both directions stay in step; case matters,
// surrounding spaces do not.
config::Polish polish_from_label(const QString &label)
{
    for (const config::Polish polish : POLISHES) {
        if (polish_label(polish) == label.trimmed())
            return polish;
    }
    return config::Polish::off;
}

} // namespace murmex::settings
