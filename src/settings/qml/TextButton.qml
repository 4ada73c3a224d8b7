import QtQuick
import QtQuick.Controls
import Murmex.Settings

// A borderless button whose label is drawn in the accent colour.
Button {
    id: button
    property color tint: Theme.accent
    flat: true
    leftPadding: 8
    rightPadding: 8
    topPadding: 4
    bottomPadding: 4
    hoverEnabled: true
    // What a pointer resting on the button tells.
    property string tip
    ToolTip.visible: hovered && tip.length > 0
    ToolTip.delay: 600
    ToolTip.text: tip
    Accessible.name: text
    contentItem: Text {
        text: button.text
        font.pixelSize: 11
        font.weight: Font.Bold
        color: button.tint
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        implicitHeight: 28
        radius: 8
        color: button.tint
        opacity: button.down ? 0.25 : button.hovered ? 0.12 : 0
    }
}
