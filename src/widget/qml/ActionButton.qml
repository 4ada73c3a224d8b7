import QtQuick
import Murmex.Widget

// A round action button drawn from the controller's action look (icon, fill or gradient, border, glow).
Item {
    id: button

    property real diameter: 36
    property int icon_size: 16
    property string icon_family
    property action_look look
    readonly property bool hovered: mouse.containsMouse
    // What a screen reader says and the tooltip shows for the current action.
    readonly property string tip: ({
                                       start: "Start dictation",
                                       stop: "Stop dictation",
                                       cancel: "Cancel",
                                       copy: "Copy the transcript",
                                       retry: "Send the recording again",
                                       busy: "Working"
                                   })[look.kind] ?? "Dictation"
    signal clicked

    Accessible.role: Accessible.Button
    Accessible.name: tip
    Accessible.onPressAction: button.clicked()

    width: diameter
    height: diameter

    // The glow is a picture drawn once per colour; its size follows glow_image_size() in pill_images.cpp.
    property color glow_color: button.look.glow
    Behavior on glow_color { ColorAnimation { duration: 160 } }

    Image {
        readonly property int side: 2 * button.diameter + 32
        x: (button.width - side) / 2
        y: (button.height - side) / 2
        width: side
        height: side
        cache: false
        source: "image://pill/glow/" + button.diameter + "/"
                + [button.glow_color.r, button.glow_color.g, button.glow_color.b, button.glow_color.a].join(",")
    }

    Rectangle {
        id: face
        anchors.fill: parent
        radius: width / 2
        color: button.look.fill
        gradient: button.look.has_gradient ? stop_gradient : null
        border.width: 1
        border.color: button.look.border
        Behavior on color { ColorAnimation { duration: 160 } }
        Behavior on border.color { ColorAnimation { duration: 160 } }

        Gradient {
            id: stop_gradient
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: button.look.gradient_start }
            GradientStop { position: 1; color: button.look.gradient_end }
        }
    }

    // Hover feedback: a faint disc of the icon's colour over the face.
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: button.look.icon_color
        opacity: mouse.containsMouse ? 0.14 : 0
        Behavior on opacity { NumberAnimation { duration: 120 } }
    }

    Text {
        anchors.centerIn: parent
        text: button.look.icon
        color: button.look.icon_color
        font.family: button.icon_family
        font.pixelSize: button.icon_size
        Behavior on color { ColorAnimation { duration: 160 } }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }
}
