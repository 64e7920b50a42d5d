import QtQuick
import Plimo

// The frame of the two edit sheets: the header, the content with 16 points
// around it, and the bottom bar with "Отмена" and the primary button (Return).
Column {
    id: root

    property string title
    property string primaryText
    property bool primaryEnabled: true
    property real contentSpacing: 14
    // A multi-line editor with the focus keeps Return for its new lines.
    property bool returnBlocked: false
    default property alias content: body.data
    signal primary()
    signal cancel()

    width: 440

    MusicSheetHeader {
        width: parent.width
        title: root.title
        onClose: root.cancel()
    }
    Item {
        width: parent.width
        height: body.implicitHeight + 32
        Column {
            id: body
            x: 16
            y: 16
            width: parent.width - 32
            spacing: root.contentSpacing
        }
    }
    Item {
        width: parent.width
        height: 30 + 16
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 16
            spacing: 8
            PillButton {
                objectName: "musicSheetCancel"
                text: "Отмена"
                tone: "neutral"
                pillHeight: 30
                onClicked: root.cancel()
            }
            PillButton {
                objectName: "musicSheetPrimary"
                text: root.primaryText
                tone: "primary"
                pillHeight: 30
                enabled: root.primaryEnabled
                opacity: enabled ? (pressed ? 0.75 : 1) : 0.5
                onClicked: root.primary()
            }
        }
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: root.visible && root.primaryEnabled && !root.returnBlocked
        onActivated: root.primary()
    }
}
