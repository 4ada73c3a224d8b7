import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Murmex.Settings

// A text field with the field look; multi-line fields grow from 3 to 5 lines and then scroll.
FieldBox {
    id: box
    property string hint
    property string text
    property bool multiline: false
    property bool password: false
    property string control_name
    readonly property var editor: multiline ? area : line
    signal edited(string text)

    focused: editor.activeFocus
    readonly property real line_height: metrics.height

    FontMetrics {
        id: metrics
        font.pixelSize: 12
    }

    TextField {
        id: line
        visible: !box.multiline
        objectName: box.multiline ? "" : box.control_name
        width: parent.width
        padding: 0
        topPadding: 2
        bottomPadding: 6
        text: box.text
        placeholderText: box.hint
        placeholderTextColor: Theme.muted_soft
        color: Theme.text
        selectionColor: Theme.accent_alt
        font.pixelSize: 12
        echoMode: box.password ? TextInput.Password : TextInput.Normal
        hoverEnabled: true
        Accessible.name: box.label
        ToolTip.visible: hovered && box.hint.length > 0
        ToolTip.delay: 600
        ToolTip.text: box.hint
        background: Item {}
        onTextEdited: box.edited(text)
    }
    ScrollView {
        id: scroll
        visible: box.multiline
        width: parent.width
        height: box.multiline ? Math.max(3, Math.min(5, area.lineCount)) * box.line_height + 8 : 0
        TextArea {
            id: area
            objectName: box.multiline ? box.control_name : ""
            padding: 0
            topPadding: 2
            bottomPadding: 6
            text: box.text
            placeholderText: box.hint
            placeholderTextColor: Theme.muted_soft
            color: Theme.text
            selectionColor: Theme.accent_alt
            font.pixelSize: 12
            wrapMode: TextEdit.NoWrap
            hoverEnabled: true
            Accessible.name: box.label
            ToolTip.visible: hovered && box.hint.length > 0
            ToolTip.delay: 600
            ToolTip.text: box.hint
            background: Item {}
            onTextChanged: if (activeFocus || text !== box.text) box.edited(text)
        }
    }
}
