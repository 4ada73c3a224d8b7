import QtQuick
import QtQuick.Layouts
import Murmex.Settings

// The System tab: links, the speech service, the model, the speech key, typing and the update settings.
ColumnLayout {
    id: page
    required property SettingsWindow backend
    required property UpdatePanel updates

    visible: page.backend.active_tab === "system"
    Layout.fillWidth: true
    spacing: 10
    Card {
        title: "Links"
        icon: "link"
        LinkButton {
            text: "Open Murmex Website"
            tip: "Open the Murmex website in your browser"
            icon_name: "language"
            onClicked: page.backend.open_link("website")
        }
    }
    SpeechServerCard {
        backend: page.backend
    }
    Card {
        title: "Runtime"
        icon: "memory"
        Dropdown {
            label: "Model"
            control_name: "model_dropdown"
            options: page.backend.model_labels
            value: page.backend.model_label
            onPicked: text => page.backend.model_label = text
        }
        Text {
            objectName: "model_hint"
            text: page.backend.model_hint
            font.pixelSize: 9
            color: Theme.muted_soft
        }
        SpeechKeyBlock {
            backend: page.backend
        }
        Text {
            objectName: "typing_method"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: "Typing: " + page.backend.typing_method
            font.pixelSize: 9
            color: Theme.muted_soft
        }
        Text {
            objectName: "typing_permission"
            visible: page.backend.typing_permission !== ""
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: page.backend.typing_permission
            font.pixelSize: 9
            color: Theme.muted_soft
        }
        TextButton {
            objectName: "ask_typing_permission_button"
            visible: page.backend.typing_permission !== ""
            text: "Ask for permission again"
            tip: "Forget the answer given, so the next typing asks again"
            onClicked: page.backend.ask_typing_permission_again()
        }
    }
    UpdateCard {
        backend: page.backend
        updates: page.updates
    }
}
