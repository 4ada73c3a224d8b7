import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl

// A small round button with a Material icon and an ink ripple on press.
Rectangle {
    id: button

    property string icon
    property string icon_family
    property color icon_color
    property color fill
    property color border_color
    signal clicked

    width: 28
    height: 28
    radius: 14
    color: fill
    border.width: 1
    border.color: border_color

    Ripple {
        anchors.fill: parent
        clip: true
        clipRadius: button.radius
        anchor: button
        pressed: mouse.pressed
        active: mouse.pressed
        color: Qt.rgba(button.icon_color.r, button.icon_color.g, button.icon_color.b, 0.25)
    }

    Text {
        anchors.centerIn: parent
        text: button.icon
        color: button.icon_color
        font.family: button.icon_family
        font.pixelSize: 14
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        onClicked: button.clicked()
    }
}
