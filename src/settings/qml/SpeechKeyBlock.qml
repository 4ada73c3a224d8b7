import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murmex.Settings

// The speech-service key: typed here, kept in the system keychain on save, never shown again.
ColumnLayout {
    id: block
    required property SettingsWindow backend

    Layout.fillWidth: true
    spacing: 6
    Component.onCompleted: if (block.backend.focus_speech_key) key_box.editor.forceActiveFocus()

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        TextBox {
            id: key_box
            Layout.fillWidth: true
            label: "Speech API key"
            hint: "Stored in the system keychain"
            control_name: "speech_key_field"
            password: !show_toggle.checked
            text: block.backend.speech_key_text
            onEdited: text => block.backend.speech_key_text = text
        }
        ToolButton {
            id: show_toggle
            objectName: "speech_key_visibility"
            checkable: true
            implicitWidth: 36
            implicitHeight: 36
            Accessible.name: checked ? "Hide key" : "Show key"
            ToolTip.visible: hovered
            ToolTip.text: checked ? "Hide key" : "Show key"
            contentItem: Icon {
                name: show_toggle.checked ? "visibility_off" : "visibility"
                size: 18
                color: Theme.muted
            }
        }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        Text {
            objectName: "key_state_text"
            Layout.fillWidth: true
            text: block.backend.key_state_text
            font.pixelSize: 9
            color: Theme.muted_soft
            wrapMode: Text.Wrap
        }
        LinkButton {
            objectName: "test_key_button"
            enabled: !block.backend.key_test_running
            opacity: enabled ? 1.0 : 0.5
            text: "Test key"
            tip: "Check the key with the speech service"
            icon_name: "vpn_key"
            onClicked: block.backend.test_speech_key()
        }
    }
}
