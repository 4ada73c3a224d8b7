import QtQuick
import QtQuick.Layouts
import Murmex.Settings

RowLayout {
    property string caption
    property string value_text

    Layout.fillWidth: true
    Text {
        Layout.fillWidth: true
        text: parent.caption
        font.pixelSize: 10
        font.weight: Font.Bold
        color: Theme.muted
    }
    Text {
        text: parent.value_text
        font.pixelSize: 10
        font.weight: Font.Bold
        color: Theme.accent
    }
}
