/*
 * Turns a model name into an ordered list of ids to request, and moves a whole tier on to an older
 * id when one is refused. A name is matched to its tier first; the tier's id list then serves both
 * to pick the candidates and to find what follows a refused id. One index per tier, kept under a
 * lock, ties the two together. It only grows, so a refusal met by one request can shorten the list
 * for later ones.
 */
#include "speech/model_tiers.h"

#include <algorithm>

namespace murmex::speech
{

namespace
{

// The 2025 and early-2026 names stay as fallbacks for accounts or regions that do not offer the newest yet.
const QStringList &ids_of(ModelTier tier)
{
    // The order carries meaning: ModelChoice stores positions in these lists, so a new id goes in
    // by age, newest first.
    static const QStringList core { QStringLiteral("voxtral-mini-transcribe-3"), QStringLiteral("voxtral-mini-2602"),
                                    QStringLiteral("voxtral-mini-2507") };
    static const QStringList advanced { QStringLiteral("voxtral-small-transcribe-3"),
                                        QStringLiteral("voxtral-small-2507") };
    static const QStringList live { QStringLiteral("voxtral-mini-transcribe-realtime-3"),
                                    QStringLiteral("voxtral-mini-transcribe-realtime-2602") };
    static const QStringList none;
    switch (tier) {
    case ModelTier::core:
        return core;
    case ModelTier::advanced:
        return advanced;
    case ModelTier::live:
        return live;
    case ModelTier::none:
        break;
    }
    return none;
}

} // namespace

ModelTier tier_of(const QString &model)
{
    const QString name = model.trimmed().toLower();
    for (ModelTier tier : { ModelTier::core, ModelTier::advanced, ModelTier::live })
        if (ids_of(tier).contains(name))
            return tier;
    return ModelTier::none;
}

QStringList tier_models(ModelTier tier, const QString &model)
{
    return tier == ModelTier::none ? QStringList { model } : ids_of(tier);
}

bool is_third_generation(const QString &model)
{
    // Kept apart from the tier lists: the "latest" and "3-0" names belong to no tier, so a new
    // third-generation id of a tier has to be added in both places.
    static const QStringList names { QStringLiteral("voxtral-mini-transcribe-3"),
                                     QStringLiteral("voxtral-mini-transcribe-3-0"),
                                     QStringLiteral("voxtral-mini-transcribe-latest"),
                                     QStringLiteral("voxtral-small-transcribe-3"),
                                     QStringLiteral("voxtral-small-transcribe-latest"),
                                     QStringLiteral("voxtral-mini-transcribe-realtime-3"),
                                     QStringLiteral("voxtral-mini-transcribe-realtime-3-0"),
                                     QStringLiteral("voxtral-mini-transcribe-realtime-latest") };
    return names.contains(model.trimmed().toLower());
}

QStringList ModelChoice::candidates(const QString &model) const
{
    const ModelTier tier = tier_of(model);
    const QStringList ids = tier_models(tier, model);
    // Leaves before _current is indexed: it has three slots, and int(ModelTier::none) is 3.
    if (tier == ModelTier::none)
        return ids;
    // The names the settings store stand for their tier; any other id of a tier is asked for by name, and only
    // what the service refused is skipped.
    const QString name = model.trimmed().toLower();
    const bool stored = name == QLatin1String("voxtral-mini-2507") || name == QLatin1String("voxtral-small-2507");
    std::lock_guard guard(_lock);
    // With core at index 0, voxtral-mini-2507 gives all three ids, while voxtral-mini-2602 starts
    // at its own index 1 and gives two.
    return ids.mid(stored ? _current[int(tier)] : std::max<qsizetype>(_current[int(tier)], ids.indexOf(name)));
}

QString ModelChoice::refuse(const QString &model, const QString &refused, Notice *notice)
{
    const ModelTier tier = tier_of(model);
    if (tier == ModelTier::none)
        return {};
    const QStringList ids = ids_of(tier);
    const qsizetype at = ids.indexOf(refused);
    // An unknown id or the tier's last one ends the search without moving the index, which
    // therefore stays inside the list.
    if (at < 0 || at + 1 >= ids.size())
        return {};
    std::lock_guard guard(_lock);
    int &current = _current[int(tier)];
    // Another request may have moved the tier on meanwhile; it reported the switch.
    if (current <= at) {
        current = int(at) + 1;
        if (notice)
            *notice = { MODEL_FALLBACK_EVENT, refused + QStringLiteral(" -> ") + ids[at + 1] };
    }
    // Reads the shared index, not at + 1: if it already stood at 2 when the id at 0 was refused,
    // the caller goes straight to ids[2].
    return ids[current];
}

} // namespace murmex::speech
