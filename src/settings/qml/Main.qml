import QtQuick
import QtQuick.Window
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

ApplicationWindow {
    id: window
    readonly property var c: backend.colors

    width: 500
    height: 650
    minimumWidth: 500
    maximumWidth: 500
    minimumHeight: 650
    maximumHeight: 650
    flags: Qt.Window | Qt.FramelessWindowHint
    title: "Murmex Settings"
    color: c.BG
    visible: true

    Material.theme: backend.theme_name === "dark" ? Material.Dark : Material.Light
    Material.accent: c.ACCENT_ALT
    Material.primary: c.ACCENT_ALT
    Material.background: c.SURFACE
    Material.foreground: c.TEXT

    onClosing: backend.on_window_event("close")

    Connections {
        target: backend
        function onClose_requested() {
            Qt.callLater(window.close);
        }
        function onSnack_requested(message) {
            snack.show(message);
        }
    }

    Rectangle {
        id: root_box
        anchors.fill: parent
        color: c.BG

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 10
            spacing: 10

            // Header; it also drags the window, which has no title bar.
            Rectangle {
                objectName: "header_bar"
                Layout.fillWidth: true
                implicitHeight: header_row.implicitHeight + 24
                radius: 14
                color: c.SURFACE
                border.width: 1
                border.color: c.BORDER

                MouseArea {
                    anchors.fill: parent
                    onPressed: window.startSystemMove()
                }
                RowLayout {
                    id: header_row
                    anchors.fill: parent
                    anchors.margins: 12
                    RowLayout {
                        spacing: 8
                        Logo {
                            size: 18
                        }
                        Column {
                            spacing: 2
                            Text {
                                text: "Murmex"
                                font.pixelSize: 16
                                font.weight: Font.Black
                                color: c.TEXT
                            }
                            Text {
                                text: "Command Center"
                                font.pixelSize: 9
                                font.weight: Font.Bold
                                color: c.MUTED
                            }
                        }
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    ToolButton {
                        objectName: "close_button"
                        implicitWidth: 32
                        implicitHeight: 32
                        hoverEnabled: true
                        ToolTip.visible: hovered
                        ToolTip.text: "Close"
                        contentItem: Icon {
                            name: "close"
                            size: 16
                            color: c.MUTED
                        }
                        onClicked: backend._close_window()
                    }
                }
            }

            // Tab strip
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: tab_row.implicitHeight + 8
                radius: 14
                color: c.CARD
                border.width: 1
                border.color: c.BORDER

                RowLayout {
                    id: tab_row
                    anchors.fill: parent
                    anchors.margins: 4
                    spacing: 4
                    Repeater {
                        model: backend.tabs
                        delegate: Rectangle {
                            id: tab_button
                            required property var modelData
                            readonly property bool active: backend.active_tab === modelData.id
                            objectName: "tab_" + modelData.id
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            implicitHeight: tab_column.implicitHeight + 12
                            radius: 10
                            color: active ? c.CARD_SOFT : tab_area.containsMouse ? Qt.rgba(0.5, 0.6, 0.8, 0.08) : "transparent"
                            Column {
                                id: tab_column
                                anchors.centerIn: parent
                                spacing: 3
                                Icon {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    name: tab_button.modelData.icon
                                    size: 14
                                    color: tab_button.active ? c.ACCENT : c.MUTED_SOFT
                                }
                                Text {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    text: tab_button.modelData.label
                                    font.pixelSize: 9
                                    font.weight: Font.Bold
                                    color: tab_button.active ? c.TEXT : c.MUTED_SOFT
                                }
                            }
                            MouseArea {
                                id: tab_area
                                anchors.fill: parent
                                hoverEnabled: true
                                onClicked: {
                                    backend._activate_tab(tab_button.modelData.id);
                                    content_area.contentY = 0;
                                }
                            }
                        }
                    }
                }
            }

            // Content area: one page per tab, scrolling when taller than the space left.
            Flickable {
                id: content_area
                objectName: "content_area"
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentWidth: width
                contentHeight: pages.implicitHeight + 4
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {
                    policy: content_area.contentHeight > content_area.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
                }

                ColumnLayout {
                    id: pages
                    y: 2
                    width: content_area.width
                    spacing: 10

                    // General
                    ColumnLayout {
                        visible: backend.active_tab === "general"
                        Layout.fillWidth: true
                        spacing: 10
                        Card {
                            title: "Appearance"
                            icon: "palette"
                            SettingSwitch {
                                label: "Dark theme"
                                control_name: "dark_theme_switch"
                                checked: backend.dark_theme
                                onToggled: on => backend.on_theme_toggle(on)
                            }
                        }
                        Card {
                            title: "Typing"
                            icon: "keyboard"
                            SliderCaption {
                                caption: "Auto-type delay"
                                value_text: backend.delay_text
                            }
                            StyledSlider {
                                objectName: "delay_slider"
                                from: 1
                                to: 10
                                stepSize: 1
                                value: backend.auto_type_delay
                                onMoved: backend.on_delay_change(value)
                            }
                            Dropdown {
                                Layout.fillWidth: true
                                label: "Typing speed"
                                control_name: "typing_mode_dropdown"
                                options: backend.typing_mode_labels
                                value: backend.typing_mode
                                onPicked: text => backend.typing_mode = text
                            }
                            Text {
                                Layout.fillWidth: true
                                text: backend.typing_mode === "Paste" ? "Pastes the text and puts your clipboard back."
                                    : backend.typing_mode === "Fast" ? "Types without pausing between characters."
                                    : "Types at an unhurried pace that suits every application."
                                wrapMode: Text.WordWrap
                                font.pixelSize: 9
                                color: backend.colors.MUTED_SOFT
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
                                    text: recording ? "Press the keys... (Esc cancels)" : backend.hotkey_label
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
                                        if (event.key === Qt.Key_Escape || backend.record_hotkey(event.key, event.modifiers))
                                            recording = false;
                                    }
                                }
                            }
                            SettingSwitch {
                                label: "Hold to talk"
                                control_name: "hotkey_hold_switch"
                                checked: backend.hotkey_hold
                                onToggled: on => backend.hotkey_hold = on
                            }
                        }
                        Card {
                            title: "Startup"
                            icon: "power_settings_new"
                            SettingSwitch {
                                label: "Start at login"
                                control_name: "start_at_login_switch"
                                checked: backend.start_at_login
                                onToggled: on => backend.start_at_login = on
                            }
                        }
                        Card {
                            title: "Smart Behavior"
                            icon: "auto_awesome"
                            SettingSwitch {
                                label: "Auto-minimize to mic"
                                checked: backend.auto_minimize
                                onToggled: on => backend.on_auto_minimize_toggle(on)
                            }
                            ColumnLayout {
                                objectName: "idle_block"
                                visible: backend.idle_block_visible
                                Layout.fillWidth: true
                                spacing: 6
                                SliderCaption {
                                    caption: "Idle timeout"
                                    value_text: backend.timeout_text
                                }
                                StyledSlider {
                                    from: 5
                                    to: 120
                                    stepSize: 5
                                    value: backend.minimize_timeout
                                    onMoved: backend.on_timeout_change(value)
                                }
                            }
                        }
                    }

                    // Audio
                    ColumnLayout {
                        visible: backend.active_tab === "audio"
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
                                    value: backend.mode
                                    onPicked: text => backend.on_mode_change(text)
                                }
                                Dropdown {
                                    Layout.preferredWidth: 1
                                    label: "Source"
                                    control_name: "source_dropdown"
                                    options: ["Mic", "System"]
                                    value: backend.source
                                    onPicked: text => backend.source = text
                                }
                            }
                            TextBox {
                                label: "Live retry limit"
                                hint: "0 - 10"
                                control_name: "retry_field"
                                text: backend.live_retry_limit_text
                                onEdited: text => backend.live_retry_limit_text = text
                            }
                            SettingSwitch {
                                label: "Voice commands"
                                checked: backend.voice_commands_enabled
                                onToggled: on => backend.voice_commands_enabled = on
                            }
                            TextBox {
                                label: "Command prefix"
                                hint: "e.g. command"
                                control_name: "prefix_field"
                                text: backend.command_prefix_text
                                onEdited: text => backend.command_prefix_text = text
                            }
                            SettingSwitch {
                                label: "Auto fallback"
                                checked: backend.auto_fallback_enabled
                                onToggled: on => backend.auto_fallback_enabled = on
                            }
                            SettingSwitch {
                                label: "Adaptive trim"
                                checked: backend.silence_trim_enabled
                                onToggled: on => backend.silence_trim_enabled = on
                            }
                            SettingSwitch {
                                label: "Always on top"
                                checked: backend.always_on_top
                                onToggled: on => backend.always_on_top = on
                            }
                        }
                        DiagnosticCard {}
                    }

                    // Text
                    ColumnLayout {
                        visible: backend.active_tab === "text"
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
                                text: backend.personal_dictionary_text
                                onEdited: text => backend.personal_dictionary_text = text
                            }
                            TextBox {
                                label: "Text replacements"
                                hint: "abbr => expanded text"
                                multiline: true
                                control_name: "replacements_field"
                                text: backend.text_replacements_text
                                onEdited: text => backend.text_replacements_text = text
                            }
                        }
                    }

                    // System
                    ColumnLayout {
                        visible: backend.active_tab === "system"
                        Layout.fillWidth: true
                        spacing: 10
                        Card {
                            title: "Links"
                            icon: "link"
                            LinkButton {
                                text: "Open Murmex Website"
                                icon_name: "language"
                                onClicked: backend.open_link("website")
                            }
                        }
                        Card {
                            title: "Runtime"
                            icon: "memory"
                            Dropdown {
                                label: "Model"
                                control_name: "model_dropdown"
                                options: backend.model_labels
                                value: backend.model_label
                                onPicked: text => backend.model_label = text
                            }
                            Text {
                                objectName: "model_hint"
                                text: backend.model_hint
                                font.pixelSize: 9
                                color: c.MUTED_SOFT
                            }
                            SpeechKeyBlock {}
                            Text {
                                objectName: "typing_method"
                                Layout.fillWidth: true
                                wrapMode: Text.Wrap
                                text: "Typing: " + backend.typing_method
                                font.pixelSize: 9
                                color: c.MUTED_SOFT
                            }
                            Text {
                                objectName: "typing_permission"
                                visible: backend.typing_permission !== ""
                                Layout.fillWidth: true
                                wrapMode: Text.Wrap
                                text: backend.typing_permission
                                font.pixelSize: 9
                                color: c.MUTED_SOFT
                            }
                            TextButton {
                                objectName: "ask_typing_permission_button"
                                visible: backend.typing_permission !== ""
                                text: "Ask for permission again"
                                onClicked: backend.ask_typing_permission_again()
                            }
                        }
                        UpdateCard {}
                    }

                    // About
                    ColumnLayout {
                        visible: backend.active_tab === "about"
                        Layout.fillWidth: true
                        spacing: 10
                        Card {
                            title: "About Murmex"
                            icon: "info_outline"
                            Rectangle {
                                Layout.fillWidth: true
                                implicitHeight: about_column.implicitHeight + 24
                                radius: 10
                                color: c.CARD_SOFT
                                border.width: 1
                                border.color: c.BORDER
                                Column {
                                    id: about_column
                                    anchors.fill: parent
                                    anchors.margins: 12
                                    spacing: 6
                                    Row {
                                        spacing: 8
                                        Logo {
                                            size: 22
                                            anchors.verticalCenter: parent.verticalCenter
                                        }
                                        Text {
                                            text: "Murmex"
                                            font.pixelSize: 16
                                            font.weight: Font.Black
                                            color: c.TEXT
                                            anchors.verticalCenter: parent.verticalCenter
                                        }
                                    }
                                    Text {
                                        text: "Speech to Text Engine"
                                        font.pixelSize: 10
                                        font.weight: Font.Bold
                                        color: c.MUTED
                                    }
                                    Text {
                                        text: "Version " + backend.app_version
                                        font.pixelSize: 10
                                        color: c.MUTED_SOFT
                                    }
                                }
                            }
                            LinkButton {
                                text: "Documentation"
                                icon_name: "open_in_new"
                                onClicked: backend.open_link("docs")
                            }
                            LinkButton {
                                text: "Privacy Policy"
                                icon_name: "open_in_new"
                                onClicked: backend.open_link("privacy")
                            }
                            LinkButton {
                                text: "Terms of Service"
                                icon_name: "open_in_new"
                                onClicked: backend.open_link("terms")
                            }
                        }
                    }
                }
            }

            // Footer
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: footer_row.implicitHeight + 24
                radius: 14
                color: c.SURFACE
                border.width: 1
                border.color: c.BORDER
                RowLayout {
                    id: footer_row
                    anchors.fill: parent
                    anchors.margins: 12
                    Text {
                        objectName: "status_text"
                        Layout.fillWidth: true
                        text: backend.status_text
                        color: backend.status_color
                        font.pixelSize: 10
                        elide: Text.ElideRight
                    }
                    FilledButton {
                        objectName: "save_button"
                        text: "Save Changes"
                        icon_name: "save"
                        onClicked: backend.on_save()
                    }
                }
            }
        }
    }

    // Message bar: the latest message replaces any earlier one.
    Rectangle {
        id: snack
        objectName: "message_bar"
        property string message
        function show(text) {
            message = text;
            visible = true;
            snack_timer.restart();
        }
        visible: false
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 14
        implicitHeight: snack_text.implicitHeight + 24
        radius: 10
        color: c.CARD_SOFT
        border.width: 1
        border.color: c.BORDER
        Text {
            id: snack_text
            anchors.fill: parent
            anchors.margins: 12
            text: snack.message
            color: c.TEXT
            font.pixelSize: 12
            wrapMode: Text.Wrap
            verticalAlignment: Text.AlignVCenter
        }
        MouseArea {
            anchors.fill: parent
            onClicked: snack.visible = false
        }
        Timer {
            id: snack_timer
            interval: 4000
            onTriggered: snack.visible = false
        }
    }

    Component.onCompleted: window.show()
}
