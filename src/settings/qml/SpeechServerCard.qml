import QtQuick
import QtQuick.Layouts
import Murmex.Settings

// Who turns recordings into text: the Mistral service, or a self-hosted or other OpenAI-compatible server with its
// base address, model name and optional key.
Card {
    id: card
    required property SettingsWindow backend
    readonly property bool custom: card.backend.speech_service === "Custom server"

    title: "Speech service"
    icon: "dns"
    Dropdown {
        Layout.fillWidth: true
        label: "Speech service"
        control_name: "speech_service_dropdown"
        options: card.backend.speech_service_labels
        value: card.backend.speech_service
        onPicked: text => card.backend.speech_service = text
    }
    TextBox {
        visible: card.custom
        Layout.fillWidth: true
        label: "Base address"
        hint: "Such as http://127.0.0.1:8080/v1"
        control_name: "custom_server_url_field"
        text: card.backend.custom_server_url_text
        onEdited: text => card.backend.custom_server_url_text = text
    }
    TextBox {
        visible: card.custom
        Layout.fillWidth: true
        label: "Model"
        hint: "The model name the server expects"
        control_name: "custom_server_model_field"
        text: card.backend.custom_server_model_text
        onEdited: text => card.backend.custom_server_model_text = text
    }
    TextBox {
        visible: card.custom
        Layout.fillWidth: true
        label: "Server key"
        hint: "Optional; stored in the system keychain and sent only to this server"
        control_name: "custom_server_key_field"
        password: true
        text: card.backend.custom_server_key_text
        onEdited: text => card.backend.custom_server_key_text = text
    }
    RowLayout {
        visible: card.custom
        Layout.fillWidth: true
        spacing: 8
        Text {
            objectName: "custom_server_key_state"
            Layout.fillWidth: true
            text: card.backend.custom_server_key_state
            font.pixelSize: 9
            color: Theme.muted_soft
            wrapMode: Text.Wrap
        }
        TextButton {
            objectName: "forget_custom_server_key_button"
            visible: card.backend.custom_server_key_stored
            text: "Remove key"
            tip: "Remove this server's key from the system keychain"
            onClicked: card.backend.forget_custom_server_key()
        }
    }
    Text {
        objectName: "speech_service_hint"
        Layout.fillWidth: true
        text: card.custom ? "Batch recordings go to this server only; your Mistral key never does."
            : "Recordings go to the Mistral speech service."
        wrapMode: Text.WordWrap
        font.pixelSize: 9
        color: Theme.muted_soft
    }
    Text {
        objectName: "speech_service_live_note"
        visible: card.backend.speech_service_note !== ""
        Layout.fillWidth: true
        text: card.backend.speech_service_note
        wrapMode: Text.WordWrap
        font.pixelSize: 9
        color: Theme.text
    }
}
