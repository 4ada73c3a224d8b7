import QtQuick

// A small round button with a Material icon, a faint tint on hover and an ink ripple on press.
Rectangle {
    id: button

    property string icon
    property string icon_family
    property color icon_color
    property color fill
    property color border_color
    // What a screen reader says and the tooltip shows.
    property string tip
    readonly property bool hovered: mouse.containsMouse
    signal clicked

    Accessible.role: Accessible.Button
    Accessible.name: tip
    Accessible.onPressAction: button.clicked()

    width: 28
    height: 28
    radius: 14
    color: fill
    border.width: 1
    border.color: border_color

    Rectangle {
        anchors.fill: parent
        radius: button.radius
        color: button.icon_color
        opacity: mouse.containsMouse ? 0.14 : 0
        Behavior on opacity { NumberAnimation { duration: 120 } }
    }

    // The ink: a disc of the icon's colour that spreads from the centre while pressed and fades on release.
    Rectangle {
        anchors.centerIn: parent
        width: parent.width
        height: parent.height
        radius: button.radius
        color: Qt.rgba(button.icon_color.r, button.icon_color.g, button.icon_color.b, 0.25)
        scale: mouse.pressed ? 1 : 0.3
        opacity: mouse.pressed ? 1 : 0
        visible: opacity > 0
        Behavior on scale { NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }
        Behavior on opacity { NumberAnimation { duration: 160 } }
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
        hoverEnabled: true
        onClicked: button.clicked()
    }
}
