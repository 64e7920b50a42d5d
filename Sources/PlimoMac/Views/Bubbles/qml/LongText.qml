pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// A text longer than a bubble lays out at once (a message's or a photo's
// caption): its start (BodyShape's shown form) with «Показать полностью» and
// the time on the line under it, the reactions under that. Asked for
// (`whole`), the whole text shows in pieces, in a list no taller than 60 % of
// the window that lays out only the pieces in sight, so even a huge text
// costs no more than a screenful; the reactions and the time go under it.
// `message` gives the side, the time, the ticks and the reactions.
Item {
    id: root

    property var message
    property string body
    property real maxWidth: 276
    property bool whole: false

    // «Показать полностью» was clicked.
    signal wholeAsked()
    signal reactionPicked(string emoji)

    readonly property bool mine: message.isMine
    readonly property bool hasReactions: message.reactions !== undefined && message.reactions.length > 0

    implicitWidth: part.implicitWidth
    implicitHeight: part.implicitHeight

    // The start or the whole, each made by a Repeater of one or none (a
    // Loader cannot make a bound component); the column takes the size of
    // the one made.
    Column {
        id: part

        Repeater {
            model: root.whole ? 0 : 1
            delegate: Column {
                spacing: 6

                RichBody {
                    objectName: "bubbleText"
                    body: root.body
                    color: BubbleStyle.textColor(root.mine, Theme.dark)
                    lineSpacing: 3
                    maxWidth: root.maxWidth
                }
                Item {
                    implicitWidth: more.implicitWidth + 10 + meta.width
                    implicitHeight: Math.max(more.implicitHeight, meta.height)

                    Text {
                        id: more
                        objectName: "showWholeText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Показать полностью"
                        textFormat: Text.PlainText
                        color: root.mine ? BubbleStyle.textColor(true, Theme.dark) : Theme.accentText
                        font.pointSize: Components.fontPoints(13)
                        font.weight: Font.DemiBold
                        font.underline: root.mine

                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: root.wholeAsked()
                        }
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
                ReactionPills {
                    objectName: "bubblePills"
                    visible: root.hasReactions
                    reactions: root.message.reactions || []
                    style: BubbleStyle.pillStyle(false, root.mine)
                    onPicked: (emoji) => root.reactionPicked(emoji)
                }
            }
        }

        Repeater {
            model: root.whole ? 1 : 0
            delegate: Column {
                spacing: 6

                ListView {
                    id: pieces
                    objectName: "wholeText"
                    width: root.maxWidth
                    height: Math.min(contentHeight, Math.max(240, Window.height * 0.6))
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    model: BubbleStyle.wholeText(root.body)
                    delegate: RichBody {
                        required property string modelData
                        body: modelData
                        color: BubbleStyle.textColor(root.mine, Theme.dark)
                        lineSpacing: 3
                        maxWidth: pieces.width
                    }
                    ScrollBar.vertical: ScrollBar {}
                }
                Item {
                    width: pieces.width
                    implicitHeight: Math.max(wholePills.visible ? wholePills.height : 0, wholeMeta.height)

                    ReactionPills {
                        id: wholePills
                        objectName: "bubblePills"
                        visible: root.hasReactions
                        anchors.verticalCenter: parent.verticalCenter
                        reactions: root.message.reactions || []
                        style: BubbleStyle.pillStyle(false, root.mine)
                        onPicked: (emoji) => root.reactionPicked(emoji)
                    }
                    MessageMeta {
                        id: wholeMeta
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        mine: root.mine
                        edited: root.message.edited
                        timeText: root.message.timeText
                        deliveryState: root.message.deliveryState
                    }
                }
            }
        }
    }
}
