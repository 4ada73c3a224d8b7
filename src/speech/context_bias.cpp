/*
 * Turns the dictionary into the hint list for one request. Older models get a filtered list of
 * single words cut at a fixed count. Newer ones get entries in order until an estimated token
 * budget, what the audio and the prompt leave of the window, is used up.
 */
#include "speech/context_bias.h"

#include <QRegularExpression>
#include <cmath>

namespace murmex::speech
{

QStringList context_bias_terms(const QStringList &terms)
{
    // Rejects the empty string as well, so a blank term never takes a place. The comparison for
    // repeats below is case-sensitive.
    static const QRegularExpression one_word(QStringLiteral("^[^,\\s]+$"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    QStringList qualifying;
    for (const QString &term : terms) {
        const QString word = term.trimmed();
        if (qualifying.size() == CONTEXT_BIAS_LIMIT)
            break;
        if (one_word.match(word).hasMatch() && !qualifying.contains(word))
            qualifying << word;
    }
    return qualifying;
}

int estimated_tokens(const QString &text)
{
    // Tokenisers split on words and punctuation and take about three bytes of a long word per token; counting
    // both keeps the guess above the real count for names, numbers and other scripts alike.
    static const QRegularExpression pieces(QStringLiteral("\\w+|[^\\w\\s]"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    int tokens = 0;
    auto match = pieces.globalMatch(text);
    // Counts UTF-8 bytes, rounded down: "GPT-4" gives 2 for "GPT", 1 for "-" and 1 for "4", so 4
    // in all.
    while (match.hasNext())
        tokens += 1 + int(match.next().captured().toUtf8().size() / 3);
    return tokens;
}

BiasEntries context_bias_for(const QString &model, const QStringList &terms, double audio_seconds,
                             const QString &prompt)
{
    BiasEntries result;
    if (!is_third_generation(model)) {
        result.entries = context_bias_terms(terms);
        return result;
    }
    // For 34 s without a prompt, 751.4 audio tokens round up to 752 and leave 65536 - 1024 - 752 =
    // 63760. A long recording can push this below zero, and then no entry fits.
    long long budget = CONTEXT_WINDOW_TOKENS - CONTEXT_RESERVE_TOKENS - estimated_tokens(prompt)
        - static_cast<long long>(std::ceil(std::max(0.0, audio_seconds) * AUDIO_TOKENS_PER_SECOND));
    int dropped = 0;
    for (const QString &term : terms) {
        const QString entry = term.trimmed();
        if (entry.isEmpty() || result.entries.contains(entry))
            continue;
        // One token more for the separator between entries.
        const int cost = estimated_tokens(entry) + 1;
        // After the first entry that does not fit, all later ones are dropped too, even short
        // ones, so what is sent is an unbroken start of the list and its order decides what
        // matters.
        if (dropped > 0 || cost > budget) {
            ++dropped;
            continue;
        }
        budget -= cost;
        result.entries << entry;
    }
    if (dropped > 0)
        result.dropped = { CONTEXT_BIAS_DROPPED_EVENT,
                           QStringLiteral("%1 of %2 dictionary entries left out: the recording fills the service's "
                                          "window")
                               .arg(dropped)
                               .arg(dropped + result.entries.size()) };
    return result;
}

} // namespace murmex::speech
