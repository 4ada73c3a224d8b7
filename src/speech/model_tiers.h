#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <mutex>

// Which of the vendor's model names stands for each kind of transcription, newest first, and which name this
// process has settled on after the service refused the newer ones.
namespace murmex::speech
{

// Core and Advanced are the file-transcription models the settings offer; Live is the realtime model. A name that
// belongs to no tier stands for itself.
enum class ModelTier { core, advanced, live, none };

// The tier a model name belongs to: any of its ids, or the name the settings store for it.
ModelTier tier_of(const QString &model);
// The ids of a tier, newest first; for `none`, just the name itself.
QStringList tier_models(ModelTier tier, const QString &model = {});
// Models that take whole phrases as vocabulary hints, and a language and hints in a live session.
bool is_third_generation(const QString &model);

// What one switch to an older model left for the reliability log.
struct Notice {
    QString event_type;
    QString detail;
};

// The model each tier uses now. Shared by every request of the process and safe from any thread: once the
// service refused a model, later requests start from the one that it took.
class ModelChoice
{
public:
    // The ids to try, in order: for a name the settings store, the tier's current one first; for another id of a
    // tier, that id unless the service refused it.
    QStringList candidates(const QString &model) const;
    // Records that the service does not know `refused`; gives the id to try next, or "" when none is left.
    // `notice` is filled only when this call moved the tier on.
    QString refuse(const QString &model, const QString &refused, Notice *notice = nullptr);

private:
    mutable std::mutex _lock;
    std::array<int, 3> _current {};
};

inline const QString MODEL_FALLBACK_EVENT = QStringLiteral("model_fallback");

} // namespace murmex::speech
