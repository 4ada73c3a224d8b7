import QtQuick
import QtQuick.Window
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Murmex.Settings

ApplicationWindow {
    id: window
    required property SettingsWindow backend
    required property AudioDiagnostic diagnostic
    required property UpdatePanel updates
    // The HistoryModel. Its Retry asks the widget, a process of its own, over its control socket.
    required property var history

    width: 500
    height: 650
    minimumWidth: 500
    maximumWidth: 500
    minimumHeight: 650
    maximumHeight: 650
    flags: Qt.Window | Qt.FramelessWindowHint
    title: "Murmex Settings"
    color: Theme.bg
    visible: true

    Material.theme: window.backend.shown_theme === "dark" ? Material.Dark : Material.Light
    Material.accent: Theme.accent_alt
    Material.primary: Theme.accent_alt
    Material.background: Theme.surface
    Material.foreground: Theme.text

    onClosing: window.backend.on_window_event("close")

    component TabPage: Loader {
        required property string tab
        readonly property bool shown: window.backend.active_tab === tab
        property bool visited: false
        Layout.fillWidth: true
        visible: shown
        active: shown || visited
        onShownChanged: if (shown)
            visited = true
    }

    Connections {
        target: window.backend
        // Dictations made since the tab was last shown appear when it is shown again.
        function onActive_tab_changed() {
            if (window.backend.active_tab === "history")
                window.history.refresh();
        }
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
        color: Theme.bg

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
                color: Theme.surface
                border.width: 1
                border.color: Theme.border

                MouseArea {
                    objectName: "header_drag"
                    anchors.fill: parent
                    Accessible.role: Accessible.TitleBar
                    Accessible.name: "Murmex Settings"
                    onPressed: window.startSystemMove()
                }
                RowLayout {
                    id: header_row
                    anchors.fill: parent
                    anchors.margins: 12
                    RowLayout {
                        spacing: 8
                        Logo {
                            source: window.backend.logo
                            size: 18
                        }
                        Column {
                            spacing: 2
                            Text {
                                text: "Murmex"
                                font.pixelSize: 16
                                font.weight: Font.Black
                                color: Theme.text
                            }
                            Text {
                                text: "Command Center"
                                font.pixelSize: 9
                                font.weight: Font.Bold
                                color: Theme.muted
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
                        Accessible.name: "Close settings"
                        ToolTip.visible: hovered
                        ToolTip.text: "Close"
                        contentItem: Icon {
                            name: "close"
                            size: 16
                            color: Theme.muted
                        }
                        onClicked: window.backend.close_window()
                    }
                }
            }

            // Tab strip
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: tab_row.implicitHeight + 8
                radius: 14
                color: Theme.card
                border.width: 1
                border.color: Theme.border

                RowLayout {
                    id: tab_row
                    anchors.fill: parent
                    anchors.margins: 4
                    spacing: 4
                    Repeater {
                        model: window.backend.tabs
                        delegate: Rectangle {
                            id: tab_button
                            required property settings_tab modelData
                            readonly property bool active: window.backend.active_tab === modelData.id
                            objectName: "tab_" + modelData.id
                            Accessible.role: Accessible.PageTab
                            Accessible.name: modelData.label
                            Accessible.selected: active
                            Accessible.onPressAction: tab_area.clicked(null)
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            implicitHeight: tab_column.implicitHeight + 12
                            radius: 10
                            color: active ? Theme.card_soft : tab_area.containsMouse ? Qt.rgba(0.5, 0.6, 0.8, 0.08) : "transparent"
                            Column {
                                id: tab_column
                                anchors.centerIn: parent
                                spacing: 3
                                Icon {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    name: tab_button.modelData.icon
                                    size: 14
                                    color: tab_button.active ? Theme.accent : Theme.muted_soft
                                }
                                Text {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    text: tab_button.modelData.label
                                    font.pixelSize: 9
                                    font.weight: Font.Bold
                                    color: tab_button.active ? Theme.text : Theme.muted_soft
                                }
                            }
                            MouseArea {
                                id: tab_area
                                anchors.fill: parent
                                hoverEnabled: true
                                onClicked: {
                                    window.backend.activate_tab(tab_button.modelData.id);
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

                    // A page is made the first time its tab is shown, and kept: opening the window makes one.
                    TabPage {
                        tab: "general"
                        sourceComponent: GeneralTab {
                            backend: window.backend
                        }
                    }

                    TabPage {
                        tab: "audio"
                        sourceComponent: AudioTab {
                            backend: window.backend
                            diagnostic: window.diagnostic
                        }
                    }

                    TabPage {
                        tab: "text"
                        sourceComponent: TextTab {
                            backend: window.backend
                        }
                    }

                    TabPage {
                        tab: "history"
                        sourceComponent: HistoryTab {
                            history: window.history
                        }
                    }

                    TabPage {
                        tab: "system"
                        sourceComponent: SystemTab {
                            backend: window.backend
                            updates: window.updates
                        }
                    }

                    TabPage {
                        tab: "about"
                        sourceComponent: AboutTab {
                            backend: window.backend
                        }
                    }
                }
            }

            // Message bar, between the pages and the footer so that it covers neither: the pages give up the room
            // while it shows. The latest message replaces any earlier one.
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
                Layout.fillWidth: true
                implicitHeight: snack_text.implicitHeight + 24
                radius: 10
                color: Theme.card_soft
                border.width: 1
                border.color: Theme.border
                Accessible.role: Accessible.AlertMessage
                Accessible.name: snack.message
                Text {
                    id: snack_text
                    anchors.fill: parent
                    anchors.margins: 12
                    text: snack.message
                    color: Theme.text
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                    verticalAlignment: Text.AlignVCenter
                }
                MouseArea {
                    anchors.fill: parent
                    Accessible.role: Accessible.Button
                    Accessible.name: "Dismiss message"
                    onClicked: snack.visible = false
                }
                Timer {
                    id: snack_timer
                    interval: 4000
                    onTriggered: snack.visible = false
                }
            }

            // Footer
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: footer_row.implicitHeight + 24
                radius: 14
                color: Theme.surface
                border.width: 1
                border.color: Theme.border
                RowLayout {
                    id: footer_row
                    anchors.fill: parent
                    anchors.margins: 12
                    // Long notices wrap: the strip grows with them.
                    Text {
                        objectName: "status_text"
                        Layout.fillWidth: true
                        text: window.backend.status_text
                        color: window.backend.status_color
                        font.pixelSize: 10
                        wrapMode: Text.Wrap
                    }
                    FilledButton {
                        objectName: "save_button"
                        enabled: window.backend.can_save
                        text: "Save Changes"
                        icon_name: "save"
                        tip: window.backend.can_save ? "Save the changed settings" : "Nothing has changed since the last save"
                        onClicked: window.backend.on_save()
                    }
                }
            }
        }
    }

    Component.onCompleted: window.show()
}
