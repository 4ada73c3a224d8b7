#pragma once

#include <QString>
#include <QStringList>

// How dictated text reaches the target window: keystrokes at the long-standing pace, keystrokes at the shortest
// pace that stays exact in common applications, or one paste through the clipboard.
namespace murmex::config
{

enum class TypingMode { compatible, fast, paste };

// The stored names, in the order the settings window offers them: "compatible", "fast", "paste".
QStringList typing_mode_names();
// The label the settings window shows for a mode: "Compatible", "Fast", "Paste".
QString typing_mode_label(TypingMode mode);
QString typing_mode_name(TypingMode mode);
// Trimmed and compared without regard to case; anything else, and an absent key, is the compatible mode, so a
// settings file from before the choice keeps typing as it did.
TypingMode typing_mode_from(const QString &text);

} // namespace murmex::config
