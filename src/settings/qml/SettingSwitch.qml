import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import Murmex.Settings

SettingRow {
    id: row
    property alias checked: toggle.checked
    property alias control_name: toggle.objectName
    property string tip
    signal toggled(bool on)

    Switch {
        id: toggle
        Material.accent: Theme.accent_alt
        padding: 0
        hoverEnabled: true
        Accessible.name: row.label
        ToolTip.visible: hovered
        ToolTip.delay: 600
        ToolTip.text: row.tip.length > 0 ? row.tip : row.label
        onToggled: row.toggled(checked)

        // Material's track and knob in Material's colours, drawn here because Material's own knob casts its shadow
        // through a shader effect, which the software scene graph leaves out (and the knob with it).
        indicator: Item {
            id: indicator
            x: toggle.leftPadding + (toggle.availableWidth - width) / 2
            y: toggle.topPadding + (toggle.availableHeight - height) / 2
            implicitWidth: 38
            implicitHeight: 32

            Rectangle {
                width: parent.width
                height: 14
                radius: height / 2
                y: parent.height / 2 - height / 2
                color: !toggle.enabled ? toggle.Material.switchDisabledTrackColor
                     : toggle.checked ? toggle.Material.switchCheckedTrackColor
                     : toggle.Material.switchUncheckedTrackColor
            }

            // The knob's shadow: two soft rings below it, as Material's lowest elevation casts.
            Rectangle {
                x: knob.x - 0.5
                y: knob.y + 0.5
                width: knob.width + 1
                height: knob.height + 1
                radius: width / 2
                color: Qt.rgba(0, 0, 0, 0.10)
            }
            Rectangle {
                x: knob.x
                y: knob.y + 1
                width: knob.width
                height: knob.height
                radius: width / 2
                color: Qt.rgba(0, 0, 0, 0.16)
            }

            Rectangle {
                id: knob
                x: Math.max(0, Math.min(parent.width - width, toggle.visualPosition * parent.width - (width / 2)))
                y: (parent.height - height) / 2
                width: 20
                height: 20
                radius: width / 2
                color: !toggle.enabled ? toggle.Material.switchDisabledHandleColor
                     : toggle.checked ? toggle.Material.switchCheckedHandleColor
                     : toggle.Material.switchUncheckedHandleColor
                Behavior on x {
                    enabled: !toggle.pressed
                    SmoothedAnimation {
                        duration: 300
                    }
                }
            }

            Ripple {
                x: knob.x + knob.width / 2 - width / 2
                y: knob.y + knob.height / 2 - height / 2
                width: 28
                height: 28
                pressed: toggle.pressed
                active: enabled && (toggle.down || toggle.visualFocus || toggle.hovered)
                color: toggle.checked ? toggle.Material.highlightedRippleColor : toggle.Material.rippleColor
            }
        }
    }
}
