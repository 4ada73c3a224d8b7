import QtQuick
import QtQuick.Controls
import Murmex.Settings

// Filled button: accent fill, a lighter overlay on hover and press, an icon before the label.
Button {
    id: button
    property string icon_name

    leftPadding: 14
    rightPadding: 14
    topPadding: 10
    bottomPadding: 10
    hoverEnabled: true
    // What a pointer resting on the button tells.
    property string tip
    ToolTip.visible: hovered && tip.length > 0
    ToolTip.delay: 600
    ToolTip.text: tip
    Accessible.name: text
    opacity: enabled ? 1.0 : 0.5
    contentItem: Row {
        spacing: 6
        Icon {
            name: button.icon_name
            size: 14
            color: Theme.on_accent
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: button.text
            font.pixelSize: 12
            font.weight: Font.Bold
            color: Theme.on_accent
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    background: Rectangle {
        radius: 10
        color: Theme.accent_alt
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.accent
            opacity: button.down ? 0.55 : button.hovered ? 0.3 : 0
        }
    }
}
