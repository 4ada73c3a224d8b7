import QtQuick
import QtQuick.Layouts
import Murmex.Settings

// The Audio tab: mode and source, Live's retries and voice commands, and the audio diagnostic.
ColumnLayout {
    id: page
    required property SettingsWindow backend
    required property AudioDiagnostic diagnostic

    visible: page.backend.active_tab === "audio"
    Layout.fillWidth: true
    spacing: 10
    Card {
        title: "Mode & Source"
        icon: "mic"
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Dropdown {
                Layout.preferredWidth: 1
                label: "Mode"
                control_name: "mode_dropdown"
                options: ["Batch", "Live"]
                value: page.backend.mode
                onPicked: text => page.backend.on_mode_change(text)
            }
            Dropdown {
                Layout.preferredWidth: 1
                label: "Source"
                control_name: "source_dropdown"
                options: ["Mic", "System"]
                value: page.backend.source
                onPicked: text => page.backend.source = text
            }
        }
        TextBox {
            label: "Live retry limit"
            hint: "0 - 10"
            control_name: "retry_field"
            text: page.backend.live_retry_limit_text
            onEdited: text => page.backend.live_retry_limit_text = text
        }
        SettingSwitch {
            label: "Voice commands"
            checked: page.backend.voice_commands_enabled
            onToggled: on => page.backend.voice_commands_enabled = on
        }
        TextBox {
            label: "Command prefix"
            hint: "e.g. command"
            control_name: "prefix_field"
            text: page.backend.command_prefix_text
            onEdited: text => page.backend.command_prefix_text = text
        }
        SettingSwitch {
            label: "Auto fallback"
            checked: page.backend.auto_fallback_enabled
            onToggled: on => page.backend.auto_fallback_enabled = on
        }
        SettingSwitch {
            label: "Adaptive trim"
            checked: page.backend.silence_trim_enabled
            onToggled: on => page.backend.silence_trim_enabled = on
        }
        SettingSwitch {
            label: "Always on top"
            checked: page.backend.always_on_top
            onToggled: on => page.backend.always_on_top = on
        }
    }
    DiagnosticCard {
        diagnostic: page.diagnostic
    }
}
