#pragma once

#include "speech/model_tiers.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The settings a live session sends before its first audio: the service locks them once audio has started.
namespace murmex::speech
{

// The session.update that goes before the first audio. A newer model also gets the language, when one is set,
// and the dictionary as whole entries; `dropped` is filled when entries did not fit the model's window.
QByteArray session_update(const QString &model, int sample_rate, const QString &language, const QStringList &vocabulary,
                          Notice *dropped = nullptr);

} // namespace murmex::speech
