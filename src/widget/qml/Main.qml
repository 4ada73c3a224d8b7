import QtQuick
import QtQuick.Window
import Murmex.Widget

// The floating widget. Everything it shows comes from the controller `app`; clicks and hovers go back to it.
Window {
    id: root

    required property MurmexApp app
    required property IconFont icon_font
    readonly property string icon_family: icon_font.family
    readonly property chrome_look chrome: app.chrome
    readonly property action_look look: app.action_look
    readonly property wave_look wave: app.wave

    width: 280
    height: 56
    visible: false
    color: chrome.window_color

    function rgba(c) {
        return [c.r, c.g, c.b, c.a].join(",")
    }


    Item {
        id: drag_area
        objectName: "drag_area"
        anchors.fill: parent

        // The window manager moves the window where there is one; a press that never drags stays a click.
        DragHandler {
            target: null
            onActiveChanged: if (active && root.app.begin_drag())
                                 root.startSystemMove()
            onCentroidChanged: if (active)
                                   root.app.follow_drag()
        }

        Item {
            id: widget_shell
            objectName: "widget_shell"
            anchors.fill: parent

            // The rounded shell with its corner-to-corner gradient, drawn once per size and theme.
            Image {
                id: shell_shape
                anchors.fill: parent
                // Pictures are made on demand and never shared: an uncached one is freed as soon as it is replaced,
                // where Qt's cache would keep it and wake the idle widget every few seconds until it expires.
                cache: false
                source: "image://pill/shell/" + width + "/" + height + "/" + root.rgba(root.chrome.shell_start) + "/"
                        + root.rgba(root.chrome.shell_end)
            }

            Item {
                id: shell_content
                anchors.fill: parent
                anchors.leftMargin: root.app.shell_padding_h
                anchors.rightMargin: root.app.shell_padding_h
                anchors.topMargin: root.app.shell_padding_v
                anchors.bottomMargin: root.app.shell_padding_v

                Item {
                    id: full_mode_container
                    objectName: "full_mode_container"
                    anchors.fill: parent
                    visible: !root.app.is_minimized

                    readonly property real gap: (width - left_group.width - level_display.width - controls_group.width) / 2
                    readonly property real left_group_max: width - level_display.width - controls_group.width - 8

                    Row {
                        id: left_group
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 6

                        Item {
                            id: indicator
                            width: 12
                            height: 12
                            anchors.verticalCenter: parent.verticalCenter

                            Rectangle {
                                id: pulse_ring
                                objectName: "pulse_ring"
                                anchors.centerIn: parent
                                width: root.app.ring_size
                                height: width
                                radius: width / 2
                                color: root.app.ring_fill
                                opacity: root.app.ring_opacity
                                Behavior on width { enabled: root.app.ring_eases; NumberAnimation { duration: 120 } }
                                Behavior on color { enabled: root.app.ring_eases; ColorAnimation { duration: 120 } }
                                Behavior on opacity { enabled: root.app.ring_eases; NumberAnimation { duration: 120 } }
                            }

                            Rectangle {
                                id: pulse_core
                                objectName: "pulse_core"
                                anchors.centerIn: parent
                                width: 5
                                height: 5
                                radius: 2.5
                                color: root.wave.core_color
                                Behavior on color { ColorAnimation { duration: 120 } }
                            }
                        }

                        Column {
                            id: brand_block
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 0
                            readonly property real max_width: full_mode_container.left_group_max - indicator.width - left_group.spacing

                            Row {
                                spacing: 4

                                Text {
                                    id: title_text
                                    objectName: "title_text"
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "Murmex"
                                    color: root.chrome.title_color
                                    font.pixelSize: 10
                                    font.weight: Font.Black
                                }

                                Rectangle {
                                    id: mode_badge
                                    objectName: "mode_badge"
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: mode_badge_text.implicitWidth + 10
                                    height: mode_badge_text.implicitHeight + 2
                                    radius: height / 2
                                    color: root.app.badge.fill
                                    border.width: 1
                                    border.color: root.app.badge.border

                                    Text {
                                        id: mode_badge_text
                                        objectName: "mode_badge_text"
                                        anchors.centerIn: parent
                                        text: root.app.badge.text
                                        color: root.app.badge.text_color
                                        font.pixelSize: 6
                                        font.weight: Font.ExtraBold
                                    }
                                }
                            }

                            Text {
                                id: status_text
                                objectName: "status_text"
                                width: Math.min(implicitWidth, brand_block.max_width)
                                text: root.app.status_text
                                color: root.app.status_color
                                font.pixelSize: 7
                                font.weight: Font.Bold
                                maximumLineCount: 1
                                elide: Text.ElideRight
                            }

                            Rectangle {
                                id: aux_chip
                                objectName: "aux_chip"
                                visible: root.app.aux_chip_visible
                                width: Math.min(aux_chip_text.implicitWidth + 12, brand_block.max_width)
                                height: aux_chip_text.implicitHeight + 4
                                radius: height / 2
                                color: root.chrome.aux_fill
                                border.width: 1
                                border.color: root.chrome.aux_border

                                Text {
                                    id: aux_chip_text
                                    objectName: "aux_chip_text"
                                    anchors.fill: parent
                                    anchors.leftMargin: 6
                                    anchors.rightMargin: 6
                                    verticalAlignment: Text.AlignVCenter
                                    text: root.app.aux_chip_text
                                    color: root.chrome.aux_text_color
                                    font.pixelSize: 7
                                    font.weight: Font.Bold
                                    maximumLineCount: 1
                                    elide: Text.ElideRight
                                }
                            }
                        }
                    }

                    Item {
                        id: level_display
                        x: left_group.width + full_mode_container.gap
                        anchors.verticalCenter: parent.verticalCenter
                        width: 44
                        height: 16

                        Row {
                            id: wave_bars
                            objectName: "wave_bars"
                            anchors.centerIn: parent
                            height: 14
                            spacing: 2

                            Repeater {
                                model: 5
                                Rectangle {
                                    required property int index
                                    objectName: "wave_bar_" + index
                                    y: parent.height - height
                                    width: 2
                                    height: root.wave.bar_heights[index]
                                    radius: 2
                                    color: root.wave.bar_color
                                    Behavior on height { NumberAnimation { duration: 120 } }
                                    Behavior on color { ColorAnimation { duration: 120 } }
                                }
                            }
                        }
                    }

                    Item {
                        id: controls_group
                        objectName: "controls_group"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        width: 3 + 1 + 8 + controls_row.width
                        height: controls_row.height

                        Rectangle {
                            x: 3
                            width: 1
                            height: parent.height
                            color: root.chrome.divider_color
                        }

                        Row {
                            id: controls_row
                            x: 12
                            spacing: 4

                            ActionButton {
                                id: action_button
                                objectName: "action_button"
                                anchors.verticalCenter: parent.verticalCenter
                                diameter: 36
                                icon_size: 16
                                icon_family: root.icon_family
                                look: root.look
                                onClicked: root.app.press_action()
                            }

                            RoundIconButton {
                                id: settings_btn
                                objectName: "settings_btn"
                                anchors.verticalCenter: parent.verticalCenter
                                icon: "settings"
                                tip: "Settings"
                                icon_family: root.icon_family
                                icon_color: root.chrome.settings_icon_color
                                fill: root.chrome.settings_fill
                                border_color: root.chrome.settings_border
                                onClicked: root.app.open_settings()
                            }

                            RoundIconButton {
                                id: minimize_btn
                                objectName: "minimize_btn"
                                anchors.verticalCenter: parent.verticalCenter
                                icon: "close"
                                tip: "Close Murmex"
                                icon_family: root.icon_family
                                icon_color: root.chrome.close_icon_color
                                fill: root.chrome.close_fill
                                border_color: root.chrome.close_border
                                onClicked: root.app.close_widget()
                            }
                        }
                    }
                }

                Item {
                    id: minimized_mode_container
                    objectName: "minimized_mode_container"
                    anchors.fill: parent
                    visible: root.app.is_minimized

                    ActionButton {
                        id: minimized_action_button
                        objectName: "minimized_action_button"
                        anchors.centerIn: parent
                        diameter: 56
                        icon_size: 20
                        icon_family: root.icon_family
                        look: root.look
                        onClicked: root.app.press_compact_action()
                    }
                }
            }
        }
    }

    // The session's transient messages, in a strip of their own just below the pill (above it when the screen ends
    // there), so they can be read in full without covering the controls. The strip never takes the focus from
    // the target window; a click dismisses a message early.
    Window {
        id: snack_bar
        objectName: "snack_bar"
        title: "Murmex message"
        // Its window flags (a focus-less tooltip above other windows) are set with the pill's, in C++.
        readonly property int gap: 6
        readonly property bool room_below: root.y + root.height + gap + height
                                           <= root.screen.virtualY + root.screen.height
        width: 280
        height: Math.max(30, snack_text.implicitHeight + 14)
        x: Math.max(root.screen.virtualX,
                    Math.min(root.x + (root.width - width) / 2, root.screen.virtualX + root.screen.width - width))
        y: room_below ? root.y + root.height + gap : root.y - gap - height
        color: root.chrome.window_color
        visible: root.visible && root.app.snack_bar_visible

        Rectangle {
            anchors.fill: parent
            radius: 12
            color: root.app.snack_bar_look.fill

            Text {
                id: snack_text
                objectName: "snack_text"
                anchors.verticalCenter: parent.verticalCenter
                x: 14
                width: parent.width - 28
                text: root.app.snack_bar_text
                color: root.app.snack_bar_look.text_color
                font.pixelSize: 11
                font.weight: Font.DemiBold
                // The strip grows with the message, so that the whole of it shows.
                wrapMode: Text.Wrap
            }

            Accessible.role: Accessible.AlertMessage
            Accessible.name: root.app.snack_bar_text

            MouseArea {
                anchors.fill: parent
                Accessible.role: Accessible.Button
                Accessible.name: "Dismiss message"
                onClicked: root.app.dismiss_message()
            }
        }
    }

    // The button under the pointer, whose tooltip shows after a short rest.
    readonly property Item hovered_button: action_button.hovered ? action_button
        : settings_btn.hovered ? settings_btn
        : minimize_btn.hovered ? minimize_btn
        : minimized_action_button.hovered ? minimized_action_button : null
    readonly property string hovered_tip: action_button.hovered ? action_button.tip
        : settings_btn.hovered ? settings_btn.tip
        : minimize_btn.hovered ? minimize_btn.tip
        : minimized_action_button.hovered ? minimized_action_button.tip : ""
    property bool tip_due: false
    onHovered_buttonChanged: {
        tip_due = false;
        if (hovered_button)
            tip_delay.restart();
        else
            tip_delay.stop();
    }
    Timer {
        id: tip_delay
        interval: 600
        onTriggered: root.tip_due = true
    }

    // The tooltip, in a window of its own as the pill is too small to hold it: above the pill, or below it when
    // the screen ends there. Like the message strip it never takes the focus.
    Window {
        id: hover_tip
        objectName: "hover_tip"
        title: "Murmex tooltip"
        readonly property int gap: 6
        readonly property bool room_above: root.y - gap - height >= root.screen.virtualY
        readonly property string text: root.hovered_tip
        width: tip_text.implicitWidth + 16
        height: tip_text.implicitHeight + 8
        x: root.hovered_button
           ? Math.max(root.screen.virtualX, Math.min(root.x + root.hovered_button.mapToItem(null, 0, 0).x
                                                     + (root.hovered_button.width - width) / 2,
                                                     root.screen.virtualX + root.screen.width - width))
           : root.x
        y: room_above ? root.y - gap - height : root.y + root.height + gap
        color: root.chrome.shell_start
        visible: root.visible && root.tip_due && text.length > 0

        Text {
            id: tip_text
            anchors.centerIn: parent
            text: hover_tip.text
            color: root.chrome.title_color
            font.pixelSize: 10
            font.weight: Font.DemiBold
        }
    }
}
