import QtQuick
import QtQuick.Controls
import Murmex.Settings

// Outlined button: an icon and a label in the text colour, a thin border.
Button {
    id: button
    property string icon_name

    leftPadding: 14
    rightPadding: 14
    topPadding: 8
    bottomPadding: 8
    hoverEnabled: true
    // What a pointer resting on the button tells.
    property string tip
    ToolTip.visible: hovered && tip.length > 0
    ToolTip.delay: 600
    ToolTip.text: tip
    Accessible.name: text
    contentItem: Row {
        spacing: 6
        Icon {
            name: button.icon_name
            size: 16
            color: Theme.text
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: button.text
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: Theme.text
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    background: Rectangle {
        implicitHeight: 36
        radius: 10
        color: button.down ? Theme.card_soft : button.hovered ? Qt.rgba(0.5, 0.6, 0.8, 0.08) : "transparent"
        border.width: 1
        border.color: Theme.border
    }
}
