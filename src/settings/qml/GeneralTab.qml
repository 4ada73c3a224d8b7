import QtQuick
import QtQuick.Layouts
import Murmex.Settings

// The General tab: theme, typing, the shortcut, start-up, the idle behaviour and the language.
ColumnLayout {
    id: page
    required property SettingsWindow backend

    visible: page.backend.active_tab === "general"
    Layout.fillWidth: true
    spacing: 10
    Card {
        title: "Appearance"
        icon: "palette"
        SettingSwitch {
            label: "Dark theme"
            control_name: "dark_theme_switch"
            checked: page.backend.dark_theme
            onToggled: on => page.backend.on_theme_toggle(on)
        }
    }
    Card {
        title: "Typing"
        icon: "keyboard"
        SliderCaption {
            caption: "Auto-type delay"
            value_text: page.backend.delay_text
        }
        StyledSlider {
            objectName: "delay_slider"
            name: "Auto-type delay"
            from: 1
            to: 10
            stepSize: 1
            value: page.backend.auto_type_delay
            onMoved: page.backend.on_delay_change(value)
        }
        Dropdown {
            Layout.fillWidth: true
            label: "Typing speed"
            control_name: "typing_mode_dropdown"
            options: page.backend.typing_mode_labels
            value: page.backend.typing_mode
            onPicked: text => page.backend.typing_mode = text
        }
        Text {
            Layout.fillWidth: true
            text: page.backend.typing_mode === "Paste" ? "Pastes the text and puts your clipboard back."
                : page.backend.typing_mode === "Fast" ? "Types without pausing between characters."
                : "Types at an unhurried pace that suits every application."
            wrapMode: Text.WordWrap
            font.pixelSize: 9
            color: Theme.muted_soft
        }
    }
    Card {
        title: "Shortcut"
        icon: "flash_on"
        SettingRow {
            label: "Start and stop dictation"
            TextButton {
                id: hotkey_button
                objectName: "hotkey_button"
                property bool recording: false
                text: recording ? "Press the keys... (Esc cancels)" : page.backend.hotkey_label
                Accessible.name: "Dictation shortcut: " + text
                tip: "Click, then press the new key combination"
                onClicked: {
                    recording = true;
                    forceActiveFocus();
                }
                onActiveFocusChanged: if (!activeFocus)
                    recording = false
                Keys.onPressed: event => {
                    if (!recording)
                        return;
                    event.accepted = true;
                    if (event.key === Qt.Key_Escape || page.backend.record_hotkey(event.key, event.modifiers))
                        recording = false;
                }
            }
        }
        SettingSwitch {
            label: "Hold to talk"
            control_name: "hotkey_hold_switch"
            checked: page.backend.hotkey_hold
            onToggled: on => page.backend.hotkey_hold = on
        }
    }
    Card {
        title: "Language"
        icon: "language"
        Dropdown {
            Layout.fillWidth: true
            label: "Dictation language"
            control_name: "language_dropdown"
            options: page.backend.language_labels
            value: page.backend.language
            onPicked: text => page.backend.language = text
        }
        Text {
            Layout.fillWidth: true
            text: page.backend.language === "Automatic" ? "The speech service detects the language you speak."
                : "The speech service expects " + page.backend.language + "."
            wrapMode: Text.WordWrap
            font.pixelSize: 9
            color: Theme.muted_soft
        }
    }
    Card {
        title: "Sounds"
        icon: "volume_up"
        SettingSwitch {
            label: "Start and stop sounds"
            control_name: "sounds_switch"
            tip: "A short sound as the microphone starts and stops recording"
            checked: page.backend.sounds
            onToggled: on => page.backend.sounds = on
        }
    }
    Card {
        title: "Startup"
        icon: "power_settings_new"
        SettingSwitch {
            label: "Start at login"
            control_name: "start_at_login_switch"
            checked: page.backend.start_at_login
            onToggled: on => page.backend.start_at_login = on
        }
    }
    Card {
        title: "Smart Behavior"
        icon: "auto_awesome"
        SettingSwitch {
            label: "Auto-minimize to mic"
            checked: page.backend.auto_minimize
            onToggled: on => page.backend.on_auto_minimize_toggle(on)
        }
        ColumnLayout {
            objectName: "idle_block"
            visible: page.backend.idle_block_visible
            Layout.fillWidth: true
            spacing: 6
            SliderCaption {
                caption: "Idle timeout"
                value_text: page.backend.timeout_text
            }
            StyledSlider {
                name: "Idle timeout"
                from: 5
                to: 120
                stepSize: 5
                value: page.backend.minimize_timeout
                onMoved: page.backend.on_timeout_change(value)
            }
        }
    }
}
