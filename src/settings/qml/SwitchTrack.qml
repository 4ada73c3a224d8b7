import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl

// A switch's track and knob in Material's shape and colours, drawn here because Material's own knob casts its
// shadow through a shader effect, which the software scene graph leaves out (and the knob with it).
Item {
    id: indicator
    required property Switch control

    implicitWidth: 38
    implicitHeight: 32

    Rectangle {
        width: parent.width
        height: 14
        radius: height / 2
        y: parent.height / 2 - height / 2
        color: !indicator.control.enabled ? indicator.control.Material.switchDisabledTrackColor
             : indicator.control.checked ? indicator.control.Material.switchCheckedTrackColor
             : indicator.control.Material.switchUncheckedTrackColor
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
        x: Math.max(0, Math.min(parent.width - width, indicator.control.visualPosition * parent.width - (width / 2)))
        y: (parent.height - height) / 2
        width: 20
        height: 20
        radius: width / 2
        color: !indicator.control.enabled ? indicator.control.Material.switchDisabledHandleColor
             : indicator.control.checked ? indicator.control.Material.switchCheckedHandleColor
             : indicator.control.Material.switchUncheckedHandleColor
        Behavior on x {
            enabled: !indicator.control.pressed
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
        pressed: indicator.control.pressed
        active: enabled && (indicator.control.down || indicator.control.visualFocus || indicator.control.hovered)
        color: indicator.control.checked ? indicator.control.Material.highlightedRippleColor
                                         : indicator.control.Material.rippleColor
    }
}
