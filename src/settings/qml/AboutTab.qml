import QtQuick
import QtQuick.Layouts
import Murmex.Settings

// The About tab: the version and the documents.
ColumnLayout {
    id: page
    required property SettingsWindow backend

    visible: page.backend.active_tab === "about"
    Layout.fillWidth: true
    spacing: 10
    Card {
        title: "About Murmex"
        icon: "info_outline"
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: about_column.implicitHeight + 24
            radius: 10
            color: Theme.card_soft
            border.width: 1
            border.color: Theme.border
            Column {
                id: about_column
                anchors.fill: parent
                anchors.margins: 12
                spacing: 6
                Row {
                    spacing: 8
                    Logo {
                        source: page.backend.logo
                        size: 22
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        text: "Murmex"
                        font.pixelSize: 16
                        font.weight: Font.Black
                        color: Theme.text
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                Text {
                    text: "Speech to Text Engine"
                    font.pixelSize: 10
                    font.weight: Font.Bold
                    color: Theme.muted
                }
                Text {
                    text: "Version " + page.backend.app_version
                    font.pixelSize: 10
                    color: Theme.muted_soft
                }
            }
        }
        LinkButton {
            text: "Documentation"
            tip: "Open the user guide in your browser"
            icon_name: "open_in_new"
            onClicked: page.backend.open_link("docs")
        }
        LinkButton {
            text: "Privacy Policy"
            tip: "Open the privacy policy in your browser"
            icon_name: "open_in_new"
            onClicked: page.backend.open_link("privacy")
        }
        LinkButton {
            text: "Terms of Service"
            tip: "Open the terms of service in your browser"
            icon_name: "open_in_new"
            onClicked: page.backend.open_link("terms")
        }
    }
}
