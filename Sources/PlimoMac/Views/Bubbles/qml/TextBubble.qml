pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The bubble of a text message (and of everything the dispatch draws as
// text): in a group, the sender's name over the first message of another
// member's run, with the member's title at the top right; the quote of the
// message replied to; then the text with its time and ticks inline (or, for
// a poll, the poll card with the time inside it and the reactions under
// it). Padded 12 points at the sides and 7 above and below, capped at
// maxWidth.
//
// A text longer than a bubble lays out at once (the message list says so
// with bodyCut) shows its start and «Показать полностью» (LongText).
BubbleFrame {
    id: bubble

    property var message
    property bool showHeader: false
    property real maxWidth: 440
    // The poll card of a poll message (with the time inside it).
    property Component pollCard: null

    // A reaction chip inside the bubble was clicked.
    signal reactionPicked(string emoji)

    readonly property real maxInner: Math.max(0, maxWidth - 24)
    readonly property bool hasQuote: message.replyAuthor !== null && message.replyAuthor !== undefined
    readonly property bool hasTitle: showHeader && message.memberTitle !== ""
    readonly property bool hasReactions: message.reactions !== undefined && message.reactions.length > 0
    readonly property bool cut: message.bodyCut === true
    // The message whose whole text was asked for. Kept by id: a list row
    // reused for another message shows that one's start again.
    property string wholeFor: ""
    readonly property bool whole: cut && wholeFor !== "" && wholeFor === message.messageId

    mine: message.isMine
    deliveryState: message.deliveryState

    Item {
        implicitWidth: stack.width + 24
        implicitHeight: stack.height + 14

        Column {
            id: stack

            x: 12
            y: 7
            spacing: 6
            width: Math.min(bubble.maxInner,
                            Math.max(header.visible ? header.implicitWidth : 0,
                                     quote.visible ? quote.naturalWidth : 0,
                                     body.implicitWidth))

            Row {
                id: header
                objectName: "senderHeader"
                visible: bubble.showHeader
                spacing: 12

                Row {
                    spacing: 4
                    anchors.verticalCenter: parent.verticalCenter

                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, bubble.maxInner - (badge.visible ? badge.width + 4 : 0)
                                        - (bubble.hasTitle ? titleReserve.implicitWidth + 12 : 0))
                        text: bubble.message.senderName
                        textFormat: Text.PlainText
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        color: BubbleStyle.senderColor(bubble.message.senderPalette, Theme.dark)
                        font.pointSize: Components.fontPoints(12)
                        font.weight: Font.DemiBold
                    }

                    VerifiedBadge {
                        id: badge
                        visible: bubble.message.senderVerified
                        anchors.verticalCenter: parent.verticalCenter
                        size: 10.5
                        color: Theme.accent
                    }
                }

                // Keeps the title's width free in the name's line.
                Text {
                    id: titleReserve
                    visible: bubble.hasTitle
                    opacity: 0
                    text: bubble.message.memberTitle
                    textFormat: Text.PlainText
                    font.pointSize: Components.fontPoints(11)
                }
            }

            ReplyQuote {
                id: quote
                visible: bubble.hasQuote
                width: stack.width
                // The quote's roles change one by one on a reused row.
                author: bubble.hasQuote ? bubble.message.replyAuthor ?? "" : ""
                text: bubble.hasQuote ? bubble.message.replyText ?? "" : ""
                icon: bubble.message.replyIcon
            }

            // The poll card, or the start of a long text (the whole once
            // asked for), or the text with the reactions under it and the
            // time at the end of their line, or the text with the time
            // inline: each made by a Repeater of one or none (a Loader
            // cannot make a bound component), the column as large as it.
            Column {
                id: body

                readonly property bool poll: bubble.message.hasPoll

                // The poll, 4 points below the quote or the bubble's top,
                // and the reactions 8 under it, 4 above the bubble's bottom.
                Repeater {
                    model: body.poll && bubble.pollCard !== null ? 1 : 0
                    delegate: Column {
                        spacing: 8
                        topPadding: 4
                        bottomPadding: 4

                        Repeater {
                            model: 1
                            delegate: bubble.pollCard
                        }
                        ReactionPills {
                            objectName: "bubblePills"
                            visible: bubble.hasReactions
                            reactions: bubble.hasReactions ? bubble.message.reactions : []
                            style: BubbleStyle.pillStyle(false, bubble.mine)
                            maxWidth: bubble.maxInner
                            onPicked: (emoji) => bubble.reactionPicked(emoji)
                        }
                    }
                }
                Repeater {
                    model: !body.poll && bubble.cut ? 1 : 0
                    delegate: LongText {
                        message: bubble.message
                        body: bubble.message.body
                        maxWidth: bubble.maxInner
                        whole: bubble.whole
                        onWholeAsked: bubble.wholeFor = bubble.message.messageId
                        onReactionPicked: (emoji) => bubble.reactionPicked(emoji)
                    }
                }
                Repeater {
                    model: !body.poll && !bubble.cut && bubble.hasReactions ? 1 : 0
                    // The text over the line of pills, and the time at the
                    // bottom-right corner of the two, as wide as the wider.
                    delegate: Item {
                        implicitWidth: textAndPills.width
                        implicitHeight: textAndPills.height

                        Column {
                            id: textAndPills
                            spacing: 6

                            RichBody {
                                objectName: "bubbleText"
                                body: bubble.message.body
                                color: BubbleStyle.textColor(bubble.mine, Theme.dark)
                                lineSpacing: 3
                                maxWidth: bubble.maxInner
                            }
                            Item {
                                objectName: "pillsLine"
                                implicitWidth: pills.width + 10 + timeRoom.width
                                implicitHeight: Math.max(pills.height, timeRoom.height)

                                ReactionPills {
                                    id: pills
                                    objectName: "bubblePills"
                                    anchors.verticalCenter: parent.verticalCenter
                                    reactions: bubble.message.reactions
                                    style: BubbleStyle.pillStyle(false, bubble.mine)
                                    onPicked: (emoji) => bubble.reactionPicked(emoji)
                                }
                                // Keeps the time's width free at the line's end.
                                Item {
                                    id: timeRoom
                                    anchors.right: parent.right
                                    width: reactedMeta.width
                                    height: reactedMeta.height
                                }
                            }
                        }
                        MessageMeta {
                            id: reactedMeta
                            objectName: "reactedMeta"
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            mine: bubble.mine
                            edited: bubble.message.edited
                            timeText: bubble.message.timeText
                            deliveryState: bubble.message.deliveryState
                        }
                    }
                }
                Repeater {
                    model: !body.poll && !bubble.cut && !bubble.hasReactions ? 1 : 0
                    delegate: InlineMetaText {
                        message: bubble.message
                        maxWidth: bubble.maxInner
                    }
                }
            }
        }

        // The member's title at the trailing end of the first line.
        Text {
            visible: bubble.hasTitle
            x: stack.x + stack.width - width
            y: stack.y + 1
            text: bubble.message.memberTitle
            textFormat: Text.PlainText
            maximumLineCount: 1
            color: Theme.textTertiary
            font.pointSize: Components.fontPoints(11)
        }
    }

}
