import QtQuick
import QtQuick.Window

Window {
    width: 500
    height: 650
    visible: true
    title: "Murmex Settings"
    color: "#0f172a"
}
