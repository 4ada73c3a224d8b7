import QtQuick
import QtQuick.Layouts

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
    color: backend.colors.CARD_SOFT
    border.width: focused ? 2 : 1
    border.color: focused ? backend.colors.ACCENT : backend.colors.BORDER

    Text {
        id: caption
        x: 12
        y: 6
        text: box.label
        font.pixelSize: 10
        font.weight: Font.Bold
        color: backend.colors.MUTED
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
