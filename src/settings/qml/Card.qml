import QtQuick
import QtQuick.Layouts
import Murmex.Settings

Rectangle {
    id: card
    property string title
    property string icon
    default property alias content: body.data

    Layout.fillWidth: true
    implicitHeight: body.implicitHeight + 28
    radius: 14
    color: Theme.surface
    border.width: 1
    border.color: Theme.border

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
                color: Theme.accent
            }
            Text {
                text: card.title
                font.pixelSize: 11
                font.weight: Font.ExtraBold
                color: Theme.text
            }
        }
    }
}
