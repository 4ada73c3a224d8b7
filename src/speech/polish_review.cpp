/*
 * Judges a model's reply by plain text checks and returns a notice for the first one that fails.
 * Emptiness and the finish reason come first, then the length against factors that depend on the
 * style, then line breaks and dictionary terms. Both texts are measured trimmed, so blank edges do
 * not count.
 */
#include "speech/polish_review.h"

namespace murmex::speech
{

namespace
{

// How much shorter or longer than the dictation a reply may be, by characters, with some room for short texts.
struct Bounds {
    double shortest;
    double longest;
};

Bounds bounds_of(config::Polish style)
{
    switch (style) {
    case config::Polish::clean:
        return { 0.5, 1.5 };
    case config::Polish::email:
        return { 0.4, 2.5 };
    case config::Polish::message:
        return { 0.4, 2.0 };
    case config::Polish::notes:
        return { 0.25, 2.0 };
    case config::Polish::off:
    case config::Polish::custom:
        break;
    }
    // A custom instruction may ask for almost any change, so it gets the widest range.
    return { 0.2, 3.0 };
}

constexpr int SLACK_CHARACTERS = 24;

} // namespace

QString polish_notice(const QString &why)
{
    return QStringLiteral("Polish %1; the text is unpolished.").arg(why);
}

QString polish_refusal(config::Polish style, const QString &dictation, const QString &reply,
                       const QString &finish_reason, const QStringList &dictionary)
{
    const QString polished = reply.trimmed();
    if (polished.isEmpty())
        return polish_notice(QStringLiteral("returned nothing"));
    if (finish_reason != u"stop")
        return polish_notice(QStringLiteral("reply was cut short"));
    const Bounds bounds = bounds_of(style);
    const double length = dictation.trimmed().size();
    // For clean and a dictation of 100 characters, 25 is refused (25 + 24 < 50) and 26 passes; at
    // the other end 174 passes (150 + 24) and 175 is refused.
    if (polished.size() + SLACK_CHARACTERS < length * bounds.shortest)
        return polish_notice(QStringLiteral("reply was far shorter than the dictation"));
    if (polished.size() > length * bounds.longest + SLACK_CHARACTERS)
        return polish_notice(QStringLiteral("reply was far longer than the dictation"));
    // Compares counts, not positions, and extra line breaks pass.
    if (style != config::Polish::notes && polished.count(u'\n') < dictation.trimmed().count(u'\n'))
        return polish_notice(QStringLiteral("reply lost line breaks"));
    for (const QString &entry : dictionary) {
        const QString term = entry.trimmed();
        // Case matters: a term the dictation holds only in another case is not checked, and one
        // surviving occurrence is enough.
        if (!term.isEmpty() && dictation.contains(term) && !polished.contains(term))
            return polish_notice(QStringLiteral("reply changed \"%1\"").arg(term));
    }
    return {};
}

} // namespace murmex::speech
