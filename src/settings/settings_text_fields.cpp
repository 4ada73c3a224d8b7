/*
 * Converts between the lists in the settings and the text the user edits, and between stored names
 * and dropdown labels. The functions work on their arguments alone and read no window state. Both
 * directions trim entries and drop empty ones, so stray spaces and blank lines do not count as
 * edits when _edited parses the text again.
 */
#include "settings/settings_window.h"

#include <algorithm>

// The text forms of the list settings (one entry per line, replacements as "phrase => text") and the dropdowns'
// labels for stored names.
namespace murmex::settings
{

QString SettingsWindow::_list_to_multiline(const QStringList &items)
{
    QStringList lines;
    for (const QString &item : items) {
        const QString text = item.trimmed();
        if (!text.isEmpty())
            lines << text;
    }
    return lines.join(QLatin1Char('\n'));
}

QString SettingsWindow::_dict_to_multiline(const config::Replacements &pairs)
{
    QStringList lines;
    for (const auto &[key, value] : pairs) {
        const QString left = key.trimmed();
        const QString right = value.trimmed();
        if (!left.isEmpty() && !right.isEmpty())
            lines << left + QStringLiteral(" => ") + right;
    }
    return lines.join(QLatin1Char('\n'));
}

QStringList SettingsWindow::_parse_multiline_list(const QString &text)
{
    QStringList items;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString item = line.trimmed();
        if (!item.isEmpty())
            items << item;
    }
    return items;
}

// The arrow is looked for first, so a phrase may contain a colon: "a: b => c" gives "a: b" and
// "c". Without an arrow the first colon splits: "time: 10:30" gives "time" and "10:30". A line
// with neither, or with an empty side, is left out.
config::Replacements SettingsWindow::_parse_replacements(const QString &text)
{
    config::Replacements pairs;
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        qsizetype at = line.indexOf(QStringLiteral("=>"));
        // Length of the separator found, skipped when the value is cut out: 2 for the arrow, 1 for
        // the colon.
        qsizetype width = 2;
        if (at < 0) {
            at = line.indexOf(QLatin1Char(':'));
            width = 1;
        }
        if (at < 0)
            continue;
        const QString key = line.left(at).trimmed();
        const QString value = line.mid(at + width).trimmed();
        if (key.isEmpty() || value.isEmpty())
            continue;
        // A phrase given twice keeps its first place and its last replacement.
        const auto same = std::find_if(pairs.begin(), pairs.end(), [&](const auto &pair) { return pair.first == key; });
        if (same != pairs.end())
            same->second = value;
        else
            pairs.emplace_back(key, value);
    }
    return pairs;
}

// The first pair with the stored name wins. The default label is returned without checking that it
// is among the pairs.
QString SettingsWindow::_dropdown_value(const Options &pairs, const QString &stored_name, const QString &default_label)
{
    for (const auto &[label, name] : pairs) {
        if (name == stored_name)
            return label;
    }
    return default_label;
}

QStringList SettingsWindow::_dropdown_options(const Options &pairs)
{
    QStringList labels;
    for (const auto &pair : pairs)
        labels << pair.first;
    return labels;
}

} // namespace murmex::settings
