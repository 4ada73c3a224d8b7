import QtQuick
import QtQuick.Window

Window {
    id: root
    width: 280
    height: 56
    visible: true
    title: "Murmex"
    color: "#111827"
    flags: Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.Tool | Qt.WindowDoesNotAcceptFocus

    Text {
        anchors.centerIn: parent
        text: "Ready"
        color: "#f9fafb"
    }
}
