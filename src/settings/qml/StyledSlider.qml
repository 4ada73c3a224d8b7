import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murmex.Settings

// Slider with the active part in ACCENT_ALT and the rest of the track in BORDER.
Slider {
    id: slider
    // What the slider sets, for the tooltip and a screen reader.
    property string name
    hoverEnabled: true
    Accessible.name: name
    ToolTip.visible: hovered || pressed
    ToolTip.delay: pressed ? 0 : 600
    ToolTip.text: name
    Layout.fillWidth: true
    snapMode: Slider.SnapAlways
    padding: 0
    implicitHeight: 24
    background: Item {
        x: slider.leftPadding
        y: slider.topPadding + slider.availableHeight / 2 - 2
        width: slider.availableWidth
        height: 4
        Rectangle {
            anchors.fill: parent
            radius: 2
            color: Theme.border
        }
        Rectangle {
            width: slider.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: Theme.accent_alt
        }
    }
    handle: Rectangle {
        x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
        y: slider.topPadding + slider.availableHeight / 2 - height / 2
        width: 16
        height: 16
        radius: 8
        color: Theme.accent_alt
        border.width: slider.pressed ? 4 : 2
        border.color: Theme.surface
    }
}
