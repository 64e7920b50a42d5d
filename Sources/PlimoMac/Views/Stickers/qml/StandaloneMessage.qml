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
        width: Math.min(240, quoteHolder.implicitWidth) + 12
        height: quoteHolder.implicitHeight + 8
        radius: 12
        clip: true
        // The incoming colour for own and others' messages alike.
        color: Theme.bubbleIn
        border.width: 1
        border.color: Theme.bubbleInBorder

        // The quote at its own width, up to 240 points. The views are made
        // by Repeaters of one or none, so a caller may hand in bound
        // components (a Loader cannot make them).
        Item {
            id: quoteHolder
            property Item made: null
            x: 6
            y: 4
            width: Math.min(240, implicitWidth)
            implicitWidth: made !== null ? made.implicitWidth : 0
            implicitHeight: made !== null ? made.height : 0
            Repeater {
                model: root.quote !== null ? 1 : 0
                delegate: root.quote
                onItemAdded: (index, item) => {
                    quoteHolder.made = item;
                    item.width = Qt.binding(() => quoteHolder.width);
                }
                onItemRemoved: quoteHolder.made = null
            }
        }
    }

    Column {
        x: root.isMine ? root.width - width : 0
        Repeater {
            model: root.content !== null ? 1 : 0
            delegate: root.content
        }
    }

    Rectangle {
        visible: root.meta !== null
        x: root.isMine ? root.width - width : 0
        width: metaHolder.implicitWidth + 14
        height: 20
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.4)

        Column {
            id: metaHolder
            anchors.centerIn: parent
            Repeater {
                model: root.meta !== null ? 1 : 0
                delegate: root.meta
            }
        }
    }
}
