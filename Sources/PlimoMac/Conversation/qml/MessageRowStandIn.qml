import QtQuick
import Plimo

// A plain stand-in for the message row while the real one is elsewhere: one
// bubble with the message's text as plain text (or what it carries), on the
// side of its sender, with its time. It takes the row's properties, so the
// real row can replace it one for one.
Item {
    id: root

    // The delegate's model object: the message's roles by name.
    property var message
    property bool runFirst: true
    property bool runLast: true
    property bool isGroup: false
    property int bubbleMaxWidth: 440
    property QtObject appState

    readonly property bool mine: message ? message.isMine : false
    readonly property int albumSize: message && message.albumSize ? message.albumSize : 1
    readonly property string shownText: {
        if (!message) return "";
        if (message.body !== "") return message.body;
        if (message.mediaFileName) return message.mediaFileName;
        return message.kind === "image" ? "Фото" : message.kind;
    }
    readonly property color textColor: mine ? Theme.bubbleMineText : Theme.textPrimary
    readonly property color metaColor: mine ? Theme.bubbleMineMeta : Theme.textTertiary

    implicitHeight: bubble.height

    // Sizes come from bindings, not positioners, so the row's height is
    // right as soon as it is made (the list places rows by their heights).
    Rectangle {
        id: bubble
        x: root.mine ? root.width - width : 0
        width: Math.min(root.bubbleMaxWidth, Math.max(tiles.width, body.implicitWidth + time.implicitWidth + 8) + 24)
        height: body.y + body.height + 7
        radius: 16
        color: root.mine ? Theme.bubbleMine : Theme.bubbleIn
        border.width: root.mine ? 0 : 1
        border.color: Theme.bubbleInBorder

        // An album's photos as quiet tiles, one per photo.
        Grid {
            id: tiles
            x: 12
            y: 7
            visible: root.albumSize >= 2
            columns: Math.max(1, Math.floor((root.bubbleMaxWidth - 24 + 4) / 64))
            width: visible ? Math.min(root.albumSize, columns) * 64 - 4 : 0
            height: visible ? Math.ceil(root.albumSize / columns) * 64 - 4 : 0
            spacing: 4
            Repeater {
                model: root.albumSize >= 2 ? root.albumSize : 0
                Rectangle {
                    width: 60
                    height: 60
                    radius: 6
                    color: Theme.field
                    Symbol {
                        anchors.centerIn: parent
                        name: "photo"
                        size: 18
                        color: Theme.textTertiary
                    }
                }
            }
        }
        Text {
            id: body
            x: 12
            y: tiles.visible ? tiles.y + tiles.height + 6 : 7
            width: Math.min(implicitWidth, bubble.width - 24 - time.implicitWidth - 8)
            text: root.albumSize >= 2 ? "Альбом · " + root.albumSize + " фото" : root.shownText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: root.albumSize >= 2 ? root.metaColor : root.textColor
            font.pixelSize: 14
        }
        Text {
            id: time
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 6
            text: root.message ? Qt.formatTime(root.message.sentAt, "HH:mm") : ""
            textFormat: Text.PlainText
            color: root.metaColor
            font.pixelSize: 11
        }
    }
}
