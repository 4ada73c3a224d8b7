import QtQuick

// The brand logo at size × size, or the MIC icon when there is none.
Item {
    property int size: 18
    implicitWidth: size
    implicitHeight: size

    Image {
        anchors.fill: parent
        visible: backend.logo !== ""
        source: backend.logo
        fillMode: Image.PreserveAspectFit
        sourceSize.width: parent.size * 2
        sourceSize.height: parent.size * 2
        smooth: true
        mipmap: true
    }
    Icon {
        anchors.centerIn: parent
        visible: backend.logo === ""
        name: "mic"
        size: parent.size
        color: backend.colors.ACCENT
    }
}
