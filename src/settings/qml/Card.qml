import QtQuick
import QtQuick.Layouts

Rectangle {
    id: card
    property string title
    property string icon
    default property alias content: body.data

    Layout.fillWidth: true
    implicitHeight: body.implicitHeight + 28
    radius: 14
    color: backend.colors.SURFACE
    border.width: 1
    border.color: backend.colors.BORDER

    ColumnLayout {
        id: body
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 14
        spacing: 10

        RowLayout {
            spacing: 8
            visible: card.title !== ""
            Icon {
                name: card.icon
                size: 14
                color: backend.colors.ACCENT
            }
            Text {
                text: card.title
                font.pixelSize: 11
                font.weight: Font.ExtraBold
                color: backend.colors.TEXT
            }
        }
    }
}
