import QtQuick
import QtQuick.Layouts
import Murmex.Settings

// The Text tab: the personal dictionary and the text replacements.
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
}
