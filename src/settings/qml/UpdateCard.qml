import QtQuick
import QtQuick.Layouts
import Murmex.Settings

Card {
    id: card
    required property SettingsWindow backend
    required property UpdatePanel updates

    title: "Updates & Telemetry"
    icon: "update"

    SettingSwitch {
        label: "Check for updates"
        control_name: "check_updates_switch"
        checked: card.backend.check_for_updates
        onToggled: on => {
            card.backend.check_for_updates = on;
            card.updates.on_updates_toggle();
        }
    }
    SettingSwitch {
        label: "Auto-install updates"
        control_name: "auto_install_updates_switch"
        // The package manager installs a system package's updates.
        enabled: !card.updates.package_install
        checked: card.backend.auto_install_updates
        onToggled: on => card.backend.auto_install_updates = on
    }
    SettingSwitch {
        label: "Restart after install"
        control_name: "restart_after_update_switch"
        enabled: !card.updates.package_install
        checked: card.backend.restart_after_update
        onToggled: on => card.backend.restart_after_update = on
    }
    Text {
        objectName: "no_service_text"
        visible: !card.updates.service_configured
        Layout.fillWidth: true
        text: "This build names no web service, so it checks for no updates and sends no reliability events."
        color: Theme.muted_soft
        font.pixelSize: 9
        wrapMode: Text.Wrap
    }
    SettingSwitch {
        label: "Send reliability events"
        checked: card.backend.send_reliability_events
        onToggled: on => card.backend.send_reliability_events = on
    }
    Text {
        objectName: "update_status_text"
        Layout.fillWidth: true
        text: card.updates.status_text
        color: card.updates.status_color
        font.pixelSize: 10
        wrapMode: Text.Wrap
    }
    Text {
        objectName: "package_manager_text"
        visible: card.updates.package_install
        Layout.fillWidth: true
        text: "Murmex was installed by your package manager, which brings its updates. Download update only fetches the package and opens it."
        color: Theme.muted_soft
        font.pixelSize: 9
        wrapMode: Text.Wrap
    }
    LinkButton {
        objectName: "check_now_button"
        text: "Check now"
        tip: "Ask the update service for a newer version"
        icon_name: "update"
        enabled: card.updates.check_enabled
        opacity: enabled ? 1.0 : 0.5
        onClicked: card.updates.check_now()
    }
    Rectangle {
        id: notice
        objectName: "update_notice"
        visible: card.updates.notice_visible
        Layout.fillWidth: true
        implicitHeight: notice_column.implicitHeight + 20
        radius: 12
        color: "#173359"
        border.width: 1
        border.color: Theme.accent

        ColumnLayout {
            id: notice_column
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 10
            spacing: 6
            Text {
                Layout.fillWidth: true
                text: card.updates.headline
                font.pixelSize: 10
                font.weight: Font.DemiBold
                color: Theme.notice_text
                wrapMode: Text.Wrap
            }
            Text {
                Layout.fillWidth: true
                text: card.updates.notes_text
                font.pixelSize: 9
                color: Theme.notice_muted
                wrapMode: Text.Wrap
            }
            Text {
                Layout.fillWidth: true
                visible: text !== ""
                text: card.updates.download_text
                font.pixelSize: 9
                color: Theme.notice_muted_soft
                wrapMode: Text.WrapAnywhere
            }
            RowLayout {
                spacing: 8
                TextButton {
                    tint: Theme.notice_accent
                    objectName: "download_update_button"
                    text: "Download update"
                    tip: "Open the download of the new version"
                    onClicked: card.updates.open_update_download()
                }
                TextButton {
                    visible: !card.updates.package_install
                    tint: Theme.notice_accent
                    objectName: "install_now_button"
                    text: "Install now"
                    tip: "Install the new version"
                    onClicked: card.updates.install_update()
                }
                TextButton {
                    visible: !card.updates.package_install
                    tint: Theme.notice_accent
                    objectName: "restart_app_button"
                    text: "Restart app"
                    tip: "Restart Murmex on the new version"
                    onClicked: card.updates.restart_app()
                }
            }
            RowLayout {
                objectName: "pending_step"
                visible: card.updates.pending_text !== ""
                spacing: 8
                Text {
                    Layout.fillWidth: true
                    text: card.updates.pending_text
                    font.pixelSize: 9
                    font.weight: Font.DemiBold
                    color: Theme.notice_text
                    wrapMode: Text.Wrap
                }
                TextButton {
                    tint: Theme.notice_accent
                    objectName: "stop_pending_button"
                    text: "Stop"
                    tip: "Do not do this now; its button above still does it"
                    onClicked: card.updates.stop_pending()
                }
            }
            RowLayout {
                TextButton {
                    tint: Theme.notice_accent
                    objectName: "ignore_version_button"
                    text: "Ignore this version"
                    tip: "Do not offer this version again"
                    onClicked: card.updates.ignore_update_version()
                }
            }
        }
    }
}
