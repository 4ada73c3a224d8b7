import QtQuick
import QtQuick.Layouts

RowLayout {
    property string caption
    property string value_text

    Layout.fillWidth: true
    Text {
        Layout.fillWidth: true
        text: parent.caption
        font.pixelSize: 10
        font.weight: Font.Bold
        color: backend.colors.MUTED
    }
    Text {
        text: parent.value_text
        font.pixelSize: 10
        font.weight: Font.Bold
        color: backend.colors.ACCENT
    }
}
