import QtQuick
import QtQuick.Layouts
import Murmex.Settings

// The field look shared by text fields and dropdowns: a rounded soft fill, a border that turns to the accent
// while focused, and the field's label floating above its text.
Rectangle {
    id: box
    property string label
    property bool focused: false
    default property alias content: holder.data

    Layout.fillWidth: true
    implicitHeight: caption.implicitHeight + holder.implicitHeight + 16
    radius: 10
    color: Theme.card_soft
    border.width: focused ? 2 : 1
    border.color: focused ? Theme.accent : Theme.border

    Text {
        id: caption
        x: 12
        y: 6
        text: box.label
        font.pixelSize: 10
        font.weight: Font.Bold
        color: Theme.muted
    }
    Item {
        id: holder
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: caption.bottom
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 2
        implicitHeight: childrenRect.height
    }
}
