/*
 * Turns a Qt key press into text such as "ctrl+shift+d", keeps it as the window's shortcut and
 * derives a readable label from it. record_hotkey accepts only what _hotkey_text_of can express;
 * hotkey_label parses the stored text on each call, so the text is the one state they share.
 */
#include "settings/settings_window.h"

#include "platform/global_shortcut.h"

#include <map>

// The shortcut control: keys pressed while it records, the settings' text form and the label shown.
namespace murmex::settings
{

QString SettingsWindow::_hotkey_text_of(int key, int modifiers)
{
    static const std::map<int, QString> NAMED = {
        { Qt::Key_Space, QStringLiteral("space") },
        { Qt::Key_Return, QStringLiteral("enter") },
        { Qt::Key_Enter, QStringLiteral("enter") },
        { Qt::Key_Tab, QStringLiteral("tab") },
        { Qt::Key_Backspace, QStringLiteral("backspace") },
        { Qt::Key_Delete, QStringLiteral("delete") },
        { Qt::Key_Insert, QStringLiteral("insert") },
        { Qt::Key_Home, QStringLiteral("home") },
        { Qt::Key_End, QStringLiteral("end") },
        { Qt::Key_PageUp, QStringLiteral("pageup") },
        { Qt::Key_PageDown, QStringLiteral("pagedown") },
        { Qt::Key_Up, QStringLiteral("up") },
        { Qt::Key_Down, QStringLiteral("down") },
        { Qt::Key_Left, QStringLiteral("left") },
        { Qt::Key_Right, QStringLiteral("right") },
    };
    // Stays empty for keys without a text form, such as Ctrl pressed alone, and the press is then
    // refused. The ranges rely on Qt's key codes: F keys are consecutive, so F5 gives 4 + 1, and
    // letters and digits equal their character codes.
    QString name;
    if (const auto it = NAMED.find(key); it != NAMED.end())
        name = it->second;
    else if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        name = QStringLiteral("f%1").arg(key - Qt::Key_F1 + 1);
    else if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        name = QChar(key).toLower();
    if (name.isEmpty())
        return {};
    // A shortcut of a plain letter or digit would swallow that key everywhere.
    const int used = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier);
    // Shift does not count as enough, since Shift+A is ordinary typing. F keys, arrows, Delete and
    // the like may stand alone.
    const bool plain_character = name.size() == 1 || name == QLatin1String("space") || name == QLatin1String("enter")
        || name == QLatin1String("tab") || name == QLatin1String("backspace");
    if (plain_character && !(used & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return {};
    // Modifiers are written in a fixed order, so one combination has one text however it was
    // pressed.
    QString text;
    if (used & Qt::ControlModifier)
        text += QStringLiteral("ctrl+");
    if (used & Qt::AltModifier)
        text += QStringLiteral("alt+");
    if (used & Qt::ShiftModifier)
        text += QStringLiteral("shift+");
    if (used & Qt::MetaModifier)
        text += QStringLiteral("super+");
    return text + name;
}

// On false the previous shortcut stays in place and no signal is sent.
bool SettingsWindow::record_hotkey(int key, int modifiers)
{
    const QString text = _hotkey_text_of(key, modifiers);
    if (text.isEmpty())
        return false;
    _hotkey_text = text;
    emit hotkey_text_changed();
    return true;
}

QString SettingsWindow::hotkey_label() const
{
    if (_hotkey_text.isEmpty())
        return QStringLiteral("None");
    const auto combination = platform::parse_key_combination(_hotkey_text.toStdString());
    // Text that does not parse is shown as it stands, so the user still sees what is set.
    return combination ? QString::fromStdString(platform::key_combination_label(*combination)) : _hotkey_text;
}

} // namespace murmex::settings
