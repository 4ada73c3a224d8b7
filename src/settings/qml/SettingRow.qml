import QtQuick
import QtQuick.Layouts
import Murmex.Settings

RowLayout {
    id: row
    property string label
    default property alias control: holder.data

    Layout.fillWidth: true
    Text {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        text: row.label
        font.pixelSize: 12
        font.weight: Font.Medium
        color: Theme.text
    }
    Item {
        id: holder
        Layout.alignment: Qt.AlignVCenter
        implicitWidth: childrenRect.width
        implicitHeight: childrenRect.height
    }
}
