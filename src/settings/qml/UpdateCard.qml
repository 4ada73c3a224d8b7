import QtQuick
import QtQuick.Layouts

Card {
    title: "Updates & Telemetry"
    icon: "update"

    SettingSwitch {
        label: "Check for updates"
        control_name: "check_updates_switch"
        checked: backend.check_for_updates
        onToggled: on => {
            backend.check_for_updates = on;
            updates.on_updates_toggle();
        }
    }
    SettingSwitch {
        label: "Auto-install updates"
        control_name: "auto_install_updates_switch"
        checked: backend.auto_install_updates
        onToggled: on => backend.auto_install_updates = on
    }
    SettingSwitch {
        label: "Restart after install"
        control_name: "restart_after_update_switch"
        checked: backend.restart_after_update
        onToggled: on => backend.restart_after_update = on
    }
    SettingSwitch {
        label: "Send reliability events"
        checked: backend.send_reliability_events
        onToggled: on => backend.send_reliability_events = on
    }
    Text {
        objectName: "update_status_text"
        Layout.fillWidth: true
        text: updates.status_text
        color: updates.status_color
        font.pixelSize: 10
        wrapMode: Text.Wrap
    }
    LinkButton {
        objectName: "check_now_button"
        text: "Check now"
        icon_name: "update"
        enabled: updates.check_enabled
        opacity: enabled ? 1.0 : 0.5
        onClicked: updates._on_check_now()
    }
    Rectangle {
        id: notice
        readonly property var nc: backend.notice_colors
        objectName: "update_notice"
        visible: updates.notice_visible
        Layout.fillWidth: true
        implicitHeight: notice_column.implicitHeight + 20
        radius: 12
        color: "#173359"
        border.width: 1
        border.color: backend.colors.ACCENT

        ColumnLayout {
            id: notice_column
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 10
            spacing: 6
            Text {
                Layout.fillWidth: true
                text: updates.headline
                font.pixelSize: 10
                font.weight: Font.DemiBold
                color: notice.nc.TEXT
                wrapMode: Text.Wrap
            }
            Text {
                Layout.fillWidth: true
                text: updates.notes_text
                font.pixelSize: 9
                color: notice.nc.MUTED
                wrapMode: Text.Wrap
            }
            Text {
                Layout.fillWidth: true
                visible: text !== ""
                text: updates.download_text
                font.pixelSize: 9
                color: notice.nc.MUTED_SOFT
                wrapMode: Text.WrapAnywhere
            }
            RowLayout {
                spacing: 8
                TextButton {
                    tint: notice.nc.ACCENT
                    objectName: "download_update_button"
                    text: "Download update"
                    onClicked: updates._open_update_download()
                }
                TextButton {
                    tint: notice.nc.ACCENT
                    objectName: "install_now_button"
                    text: "Install now"
                    onClicked: updates._install_update()
                }
                TextButton {
                    tint: notice.nc.ACCENT
                    objectName: "restart_app_button"
                    text: "Restart app"
                    onClicked: updates._restart_app()
                }
            }
            RowLayout {
                TextButton {
                    tint: notice.nc.ACCENT
                    objectName: "ignore_version_button"
                    text: "Ignore this version"
                    onClicked: updates._ignore_update_version()
                }
            }
        }
    }
}
