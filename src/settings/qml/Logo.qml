import QtQuick
import Murmex.Settings

// The brand logo at size × size, or the MIC icon when there is none.
Item {
    // The logo picture's address; empty when the build has none.
    required property string source
    property int size: 18
    implicitWidth: size
    implicitHeight: size

    Image {
        anchors.fill: parent
        visible: parent.source !== ""
        source: parent.source
        fillMode: Image.PreserveAspectFit
        sourceSize.width: parent.size * 2
        sourceSize.height: parent.size * 2
        smooth: true
        mipmap: true
    }
    Icon {
        anchors.centerIn: parent
        visible: parent.source === ""
        name: "mic"
        size: parent.size
        color: Theme.accent
    }
}
