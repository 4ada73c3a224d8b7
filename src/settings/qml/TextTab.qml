import QtQuick
import QtQuick.Layouts
import Murmex.Settings

// The Text tab: the personal dictionary, the text replacements, how the text is polished and finished, and the
// rules per application.
ColumnLayout {
    id: page
    required property SettingsWindow backend

    visible: page.backend.active_tab === "text"
    Layout.fillWidth: true
    spacing: 10
    Card {
        title: "Text Tools"
        icon: "auto_fix_high"
        TextBox {
            label: "Personal dictionary"
            hint: "One term per line"
            multiline: true
            control_name: "dictionary_field"
            text: page.backend.personal_dictionary_text
            onEdited: text => page.backend.personal_dictionary_text = text
        }
        TextBox {
            label: "Text replacements"
            hint: "abbr => expanded text"
            multiline: true
            control_name: "replacements_field"
            text: page.backend.text_replacements_text
            onEdited: text => page.backend.text_replacements_text = text
        }
    }
    Card {
        title: "Polish"
        icon: "auto_awesome"
        Dropdown {
            Layout.fillWidth: true
            label: "Polish"
            control_name: "polish_dropdown"
            options: page.backend.polish_labels
            value: page.backend.polish
            onPicked: text => page.backend.polish = text
        }
        TextBox {
            visible: page.backend.polish === "Custom"
            label: "Polish instruction"
            hint: "How to rewrite the text, e.g. Make it formal"
            control_name: "polish_prompt_field"
            text: page.backend.polish_prompt_text
            onEdited: text => page.backend.polish_prompt_text = text
        }
        Text {
            Layout.fillWidth: true
            text: "Live types the text as it comes, so it is not polished."
            wrapMode: Text.WordWrap
            font.pixelSize: 9
            color: Theme.muted_soft
        }
        SettingSwitch {
            label: "Press Enter after the text"
            control_name: "auto_enter_switch"
            checked: page.backend.auto_enter
            onToggled: on => page.backend.auto_enter = on
        }
    }
    AppRulesCard {
        rules: page.backend.app_rules
    }
}
