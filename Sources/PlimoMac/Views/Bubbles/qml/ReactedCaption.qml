import QtQuick
import Plimo

// The caption of a photo or an album that has reactions: the caption text,
// then a line with the reaction pills on the left and the time on the right.
// `message` gives the side, time and reactions; `body` the caption.
Column {
    id: root

    property var message
    property string body
    property real maxWidth: 276

    signal reactionPicked(string emoji)

    readonly property bool mine: message.isMine

    spacing: 6

    RichBody {
        body: root.body
        color: BubbleStyle.textColor(root.mine, Theme.dark)
        lineSpacing: 3
        maxWidth: root.maxWidth
    }
    Item {
        width: root.maxWidth
        implicitHeight: Math.max(pills.height, meta.height)
        height: implicitHeight

        ReactionPills {
            id: pills
            objectName: "captionPills"
            anchors.verticalCenter: parent.verticalCenter
            reactions: root.message.reactions || []
            style: BubbleStyle.pillStyle(false, root.mine)
            maxWidth: root.maxWidth - meta.width - 10
            onPicked: (emoji) => root.reactionPicked(emoji)
        }
        MessageMeta {
            id: meta
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            mine: root.mine
            edited: root.message.edited
            timeText: root.message.timeText
            deliveryState: root.message.deliveryState
        }
    }
}
