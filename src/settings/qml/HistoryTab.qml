import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murmex.Settings

// The History tab: past dictations with their actions, and what the history keeps. `history` is the
// HistoryModel; every action goes to it.
ColumnLayout {
    id: tab
    property var history

    Layout.fillWidth: true
    spacing: 10

    Card {
        title: "History"
        icon: "history"

        Text {
            objectName: "history_notice"
            Layout.fillWidth: true
            visible: text !== ""
            text: tab.history ? tab.history.notice : ""
            wrapMode: Text.WordWrap
            font.pixelSize: 11
            font.weight: Font.Bold
            color: Theme.accent
        }
        TextBox {
            label: "Search"
            hint: "Words in a dictation or an application"
            control_name: "history_search"
            text: tab.history ? tab.history.search : ""
            onEdited: text => tab.history.search = text
        }
        Text {
            objectName: "history_empty"
            Layout.fillWidth: true
            visible: tab.history && tab.history.count === 0
            text: tab.history && tab.history.search !== "" ? "No dictation matches the search." : "No dictations yet."
            font.pixelSize: 11
            color: Theme.muted_soft
        }
        Repeater {
            model: tab.history
            delegate: Rectangle {
                id: entry
                objectName: "history_row"
                required property var row_id
                required property string time
                required property string mode
                required property string text
                required property bool failed
                required property bool has_audio
                required property string application

                Layout.fillWidth: true
                implicitHeight: entry_column.implicitHeight + 16
                radius: 10
                color: Theme.card_soft
                border.width: 1
                border.color: Theme.border

                ColumnLayout {
                    id: entry_column
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 8
                    spacing: 4

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 6
                        Icon {
                            name: entry.failed ? "error_outline" : entry.mode === "Live" ? "graphic_eq" : "mic"
                            size: 12
                            color: entry.failed ? Theme.accent : Theme.muted
                        }
                        Text {
                            Layout.fillWidth: true
                            text: [entry.time, entry.mode, entry.application].filter(part => part !== "").join("  ·  ")
                            elide: Text.ElideRight
                            font.pixelSize: 10
                            font.weight: Font.Bold
                            color: Theme.muted
                        }
                    }
                    Text {
                        objectName: "history_text"
                        Layout.fillWidth: true
                        text: entry.text
                        wrapMode: Text.Wrap
                        maximumLineCount: 4
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        font.italic: entry.failed
                        color: entry.failed ? Theme.muted : Theme.text
                    }
                    RowLayout {
                        Layout.alignment: Qt.AlignRight
                        spacing: 4
                        TextButton {
                            objectName: "copy_button"
                            visible: !entry.failed
                            text: "Copy"
                            tip: "Copy the text"
                            onClicked: tab.history.copy(entry.row_id)
                        }
                        TextButton {
                            objectName: "retry_button"
                            visible: entry.has_audio
                            text: "Retry"
                            tip: "Transcribe the audio again"
                            onClicked: tab.history.retry(entry.row_id)
                        }
                        TextButton {
                            objectName: "delete_button"
                            text: "Delete"
                            tip: "Delete this dictation"
                            tint: Theme.muted
                            onClicked: tab.history.remove(entry.row_id)
                        }
                    }
                }
            }
        }
        RowLayout {
            id: clear_row
            property bool confirming: false
            Layout.alignment: Qt.AlignRight
            spacing: 4
            Text {
                visible: clear_row.confirming
                text: "Delete every dictation and its audio?"
                font.pixelSize: 11
                color: Theme.muted
            }
            TextButton {
                objectName: "clear_history_button"
                visible: !clear_row.confirming
                enabled: tab.history && tab.history.count > 0
                text: "Clear history"
                tip: "Delete every dictation"
                onClicked: clear_row.confirming = true
            }
            TextButton {
                objectName: "confirm_clear_button"
                visible: clear_row.confirming
                text: "Clear"
                tip: "Delete every dictation and its audio"
                onClicked: {
                    clear_row.confirming = false;
                    tab.history.clear();
                }
            }
            TextButton {
                objectName: "cancel_clear_button"
                visible: clear_row.confirming
                text: "Keep"
                tip: "Keep the history"
                tint: Theme.muted
                onClicked: clear_row.confirming = false
            }
        }
    }
    Card {
        title: "Keeping"
        icon: "save"

        SettingSwitch {
            label: "Keep text history"
            control_name: "keep_text_switch"
            checked: tab.history ? tab.history.keep_text : true
            onToggled: on => tab.history.keep_text = on
        }
        Dropdown {
            Layout.fillWidth: true
            label: "Keep audio of delivered dictations"
            control_name: "keep_audio_dropdown"
            options: tab.history ? tab.history.keep_audio_options : []
            value: tab.history ? tab.history.keep_audio : ""
            onPicked: text => tab.history.keep_audio = text
        }
        Dropdown {
            Layout.fillWidth: true
            label: "Disk space for kept audio"
            control_name: "disk_cap_dropdown"
            options: tab.history ? tab.history.disk_cap_options : []
            value: tab.history ? tab.history.disk_cap : ""
            onPicked: text => tab.history.disk_cap = text
        }
        Text {
            Layout.fillWidth: true
            text: "A recording whose text never arrived is kept until it is retried or deleted, whatever these say."
            wrapMode: Text.WordWrap
            font.pixelSize: 9
            color: Theme.muted_soft
        }
    }
}
