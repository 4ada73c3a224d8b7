import QtQuick
import QtQuick.Layouts
import Murmex.Settings

Card {
    id: card
    required property AudioDiagnostic diagnostic

    title: "Audio Diagnostic"
    icon: "graphic_eq"

    Text {
        objectName: "audio_diag_hint"
        Layout.fillWidth: true
        text: "Run a 2-second capture test for Mic and System sources."
        font.pixelSize: 10
        color: Theme.muted
        wrapMode: Text.Wrap
    }
    FilledButton {
        objectName: "run_audio_diag_button"
        text: "Run 2s Mic + System test"
        tip: "Record two seconds from the microphone and the system sound"
        icon_name: "graphic_eq"
        enabled: !card.diagnostic.running
        onClicked: card.diagnostic.run_audio_diagnostic()
    }
    Text {
        objectName: "audio_diag_mic_text"
        Layout.fillWidth: true
        text: card.diagnostic.mic_text
        color: card.diagnostic.mic_color
        font.pixelSize: 10
        wrapMode: Text.Wrap
    }
    Text {
        objectName: "audio_diag_system_text"
        Layout.fillWidth: true
        text: card.diagnostic.system_text
        color: card.diagnostic.system_color
        font.pixelSize: 10
        wrapMode: Text.Wrap
    }
}
