#pragma once

#include <QAccessible>
#include <QQuickItem>
#include <QStringList>

namespace murmex::testing
{

// The name a screen reader says for an item.
inline QString accessible_name(QQuickItem *item)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(item);
    return face ? face->text(QAccessible::Name) : QString();
}

// Whether a pointer or the keyboard can use the item: a button, switch, slider, dropdown, text field or a bare
// input area.
inline bool is_interactive(const QQuickItem *item)
{
    for (const char *kind : { "QQuickMouseArea", "QQuickAbstractButton", "QQuickSlider", "QQuickComboBox",
                              "QQuickTextInput", "QQuickTextEdit" }) {
        if (item->inherits(kind))
            return true;
    }
    return false;
}

// Walks the items under root, hidden ones too: every interactive item without a name, by its object name or
// else its type and its parent's object name. A bare input area may take the name of the drawn control it
// fills, its parent.
inline void collect_unnamed_controls(QQuickItem *root, QStringList &unnamed)
{
    for (QQuickItem *item : root->childItems()) {
        collect_unnamed_controls(item, unnamed);
        if (!is_interactive(item) || !item->isEnabled())
            continue;
        QString name = accessible_name(item);
        if (name.isEmpty() && item->inherits("QQuickMouseArea") && item->parentItem())
            name = accessible_name(item->parentItem());
        if (name.trimmed().isEmpty()) {
            unnamed << (item->objectName().isEmpty() ? QString::fromLatin1(item->metaObject()->className()) + " in "
                                + item->parentItem()->objectName()
                                                     : item->objectName());
        }
    }
}

} // namespace murmex::testing
