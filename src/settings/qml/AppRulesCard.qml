import QtQuick
import QtQuick.Layouts
import Murmex.Settings

// The "Per-app rules" section: settings that differ for one application. The window clicked at Start (on Wayland the
// focused window) names the application, and the first rule for it overrides the settings above for that dictation.
Card {
    id: card
    required property AppRulesEditor rules

    title: "Per-app rules"
    icon: "apps"
    // Windows open and close while the page is shown; the list to pick from follows them.
    Timer {
        interval: 3000
        running: card.visible
        repeat: true
        triggeredOnStart: true
        onTriggered: card.rules.refresh_running_apps()
    }

    Text {
        Layout.fillWidth: true
        text: "A rule names an application (its window class, its app ID on Wayland, or the program's name on "
            + "Windows) and changes the settings for dictations into it. On Wayland, rules apply on wlroots "
            + "desktops such as sway and Hyprland; GNOME and KDE do not tell which application has the focus, so "
            + "there the settings above apply."
        wrapMode: Text.WordWrap
        font.pixelSize: 9
        color: Theme.muted_soft
    }
    Repeater {
        model: card.rules.rules
        delegate: Rectangle {
            id: rule
            required property var modelData
            required property int index

            objectName: "app_rule"
            Layout.fillWidth: true
            implicitHeight: body.implicitHeight + 20
            radius: 10
            color: "transparent"
            border.width: 1
            border.color: Theme.border

            ColumnLayout {
                id: body
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 10
                spacing: 8
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    TextBox {
                        Layout.fillWidth: true
                        label: "Application"
                        hint: "e.g. firefox"
                        control_name: "app_rule_app_field"
                        text: rule.modelData.app
                        onEdited: text => card.rules.set_app(rule.index, text)
                    }
                    TextButton {
                        objectName: "app_rule_remove_button"
                        text: "Remove"
                        tip: "Remove this rule"
                        onClicked: card.rules.remove_rule(rule.index)
                    }
                }
                GridLayout {
                    Layout.fillWidth: true
                    columns: 3
                    columnSpacing: 8
                    rowSpacing: 8
                    Repeater {
                        model: card.rules.fields
                        delegate: Dropdown {
                            required property var modelData

                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            label: modelData.label
                            control_name: "app_rule_" + modelData.key + "_dropdown"
                            options: modelData.choices
                            value: rule.modelData[modelData.key]
                            onPicked: text => card.rules.set_override(rule.index, modelData.key, text)
                        }
                    }
                }
            }
        }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        TextBox {
            id: new_app
            Layout.fillWidth: true
            label: "New rule for"
            hint: "Application name, e.g. firefox"
            control_name: "app_rule_new_field"
            onEdited: text => new_app.text = text
        }
        Dropdown {
            visible: card.rules.running_apps.length > 0
            Layout.fillWidth: false
            Layout.preferredWidth: 140
            label: "Running now"
            control_name: "app_rule_running_dropdown"
            options: card.rules.running_apps
            // Shows the application the new rule is for when it is one of them, else nothing.
            value: new_app.text
            onPicked: text => new_app.text = text
        }
        FilledButton {
            objectName: "app_rule_add_button"
            text: "Add rule"
            icon_name: "add"
            enabled: new_app.text.trim().length > 0
            onClicked: {
                if (card.rules.add_rule(new_app.text))
                    new_app.text = "";
            }
        }
    }
}
