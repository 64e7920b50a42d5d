import QtQuick
import Plimo

// A message drawn without a bubble (a sticker or a few big emoji): the reply
// quote above, the content, and the time and ticks on a dark capsule below,
// aligned to the trailing edge for the user's own messages. Reactions, hover
// actions and the context menu belong to the message row around it.
Column {
    id: root

    property bool isMine: false
    // The message's delivery state by name ("sending", "sent", "failed", ...).
    property string deliveryState
    // The quoted message of a reply (a ReplyQuote), or null.
    property Component quote: null
    // The sticker tile or the big-emoji line.
    property Component content: null
    // The message meta in its on-media styling.
    property Component meta: null

    spacing: 3
    opacity: StickerViews.standaloneOpacity(deliveryState)

    Rectangle {
        visible: root.quote !== null
        x: root.isMine ? root.width - width : 0
        width: Math.min(240, quoteLoader.implicitWidth) + 12
        height: quoteLoader.implicitHeight + 8
        radius: 12
        clip: true
        // The incoming colour for own and others' messages alike.
        color: Theme.bubbleIn
        border.width: 1
        border.color: Theme.bubbleInBorder

        Loader {
            id: quoteLoader
            x: 6
            y: 4
            width: Math.min(240, implicitWidth)
            sourceComponent: root.quote
        }
    }

    Loader {
        x: root.isMine ? root.width - width : 0
        sourceComponent: root.content
    }

    Rectangle {
        visible: root.meta !== null
        x: root.isMine ? root.width - width : 0
        width: metaLoader.implicitWidth + 14
        height: 20
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.4)

        Loader {
            id: metaLoader
            anchors.centerIn: parent
            sourceComponent: root.meta
        }
    }
}
