#pragma once

#include <QString>

namespace murmex::widget
{

// A dictation that got no text but kept its recording, so Retry can send it again: its history row (0 when the
// history has none) and the kept audio file.
struct KeptDictation {
    qint64 row = 0;
    QString audio_path;
};

} // namespace murmex::widget
