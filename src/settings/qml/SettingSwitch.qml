import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

SettingRow {
    id: row
    property alias checked: toggle.checked
    property alias control_name: toggle.objectName
    signal toggled(bool on)

    Switch {
        id: toggle
        Material.accent: backend.colors.ACCENT_ALT
        padding: 0
        onToggled: row.toggled(checked)
    }
}
