import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Murmex.Settings

SettingRow {
    id: row
    property alias checked: toggle.checked
    property alias control_name: toggle.objectName
    signal toggled(bool on)

    Switch {
        id: toggle
        Material.accent: Theme.accent_alt
        padding: 0
        onToggled: row.toggled(checked)
    }
}
