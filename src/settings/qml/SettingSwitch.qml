import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Murmex.Settings

SettingRow {
    id: row
    property alias checked: toggle.checked
    property alias control_name: toggle.objectName
    property string tip
    signal toggled(bool on)

    Switch {
        id: toggle
        Material.accent: Theme.accent_alt
        padding: 0
        hoverEnabled: true
        Accessible.name: row.label
        ToolTip.visible: hovered
        ToolTip.delay: 600
        ToolTip.text: row.tip.length > 0 ? row.tip : row.label
        onToggled: row.toggled(checked)

        indicator: SwitchTrack {
            control: toggle
            x: toggle.leftPadding + (toggle.availableWidth - width) / 2
            y: toggle.topPadding + (toggle.availableHeight - height) / 2
        }
    }
}
