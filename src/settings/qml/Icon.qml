import QtQuick

// A Material icon drawn from the bundled font by its ligature name.
Text {
    property string name
    property real size: 14

    FontLoader {
        id: material_font
        source: "fonts/MaterialIcons-Regular.ttf"
    }

    text: name
    font.family: material_font.name
    font.pixelSize: size
    verticalAlignment: Text.AlignVCenter
    horizontalAlignment: Text.AlignHCenter
}
