import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Murmex.Settings

FieldBox {
    id: dropdown
    property var options: []
    property string value
    property alias control_name: combo.objectName
    signal picked(string text)

    focused: combo.activeFocus || combo.popup.visible
    function sync() {
        combo.currentIndex = dropdown.options.indexOf(dropdown.value);
    }
    onValueChanged: sync()

    ComboBox {
        id: combo
        width: parent.width
        height: 28
        model: dropdown.options
        padding: 0
        leftPadding: 0
        flat: true
        hoverEnabled: true
        Accessible.name: dropdown.label
        ToolTip.visible: hovered && !popup.visible
        ToolTip.delay: 600
        ToolTip.text: dropdown.label
        Material.accent: Theme.accent
        Material.foreground: Theme.text
        font.pixelSize: 12
        background: Item {}
        contentItem: Text {
            text: combo.displayText
            font.pixelSize: 12
            color: Theme.text
            verticalAlignment: Text.AlignVCenter
        }
        indicator: Icon {
            x: combo.width - width
            y: (combo.height - height) / 2
            name: "expand_more"
            size: 18
            color: Theme.muted
        }
        onActivated: dropdown.picked(currentText)
        onModelChanged: Qt.callLater(dropdown.sync)
        Component.onCompleted: dropdown.sync()
    }
}
