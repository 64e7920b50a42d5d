import QtQuick
import QtQuick.Controls.Basic
import Plimo

// One comment: the author's avatar (a trash circle once deleted) and the
// bubble with the name and badge, the quote of the answered comment, the
// text, and the footer with the sending state or the like button and the
// time. A double click likes; a secondary click opens the menu. Everything
// written by people shows as plain text.
Item {
    id: root

    // The comment row of CommentsPaneLogic.comments.
    property var comment
    property CommentsPaneLogic logic

    readonly property bool deleted: comment.commentState === "deleted"
    // The widest the bubble's texts may be: one-line names beyond it are cut
    // short rather than run out of the bubble.
    readonly property real textRoom: Math.max(0, Math.min(440, root.width - 38) - 22)

    height: Math.max(30, bubble.height)

    AvatarView {
        visible: !root.deleted
        size: 30
        title: root.comment.authorName
        key: root.comment.authorKey
        ring: Theme.sidebar
    }
    Rectangle {
        visible: root.deleted
        width: 30
        height: 30
        radius: 15
        color: Theme.field
        Symbol {
            anchors.centerIn: parent
            name: "trash"
            size: 11
            color: Theme.textTertiary
        }
    }

    Item {
        id: bubble
        objectName: "commentBubble"
        x: 38
        width: Math.min(440, Math.max(content.implicitWidth, footer.width) + 22, root.width - 38)
        height: content.height + footer.height + 4 + 14

        ChannelFrame {
            anchors.fill: parent
            topLeftRadius: 6
            radius: 16
            fillColor: Theme.bubbleIn
            borderColor: Theme.bubbleInBorder
        }

        Column {
            id: content
            x: 11
            y: 8
            width: bubble.width - 22
            spacing: 3

            Row {
                visible: !root.deleted
                spacing: 8
                Text {
                    objectName: "commentAuthor"
                    width: Math.min(implicitWidth,
                                    Math.max(0, root.textRoom - (badge.visible ? badge.implicitWidth + 8 : 0)))
                    text: root.comment.authorName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: root.comment.mine ? Theme.accentText : Theme.online
                    font.pointSize: Components.fontPoints(12.5)
                    font.weight: Font.DemiBold
                }
                Text {
                    id: badge
                    objectName: "commentBadge"
                    visible: root.comment.badge !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.comment.badge
                    textFormat: Text.PlainText
                    color: Theme.textTertiary
                    font.pointSize: Components.fontPoints(11)
                }
            }
            // The quote keeps 2 points of its own below it, beside the
            // column's 3.
            Item {
                visible: root.comment.quoted
                width: quote.width
                height: quote.height + 2
                Rectangle {
                    id: quote
                    objectName: "commentQuote"
                    width: Math.min(quoteColumn.implicitWidth + 3 + 7 + 9, content.width)
                    height: quoteColumn.height + 8
                    radius: 6
                    color: Theme.accentSoft
                    clip: true
                    Rectangle { width: 3; height: parent.height; radius: 1.5; color: Theme.accent }
                    Column {
                        id: quoteColumn
                        x: 10
                        y: 4
                        spacing: 1
                        Text {
                            width: Math.min(implicitWidth, root.textRoom - 20)
                            text: root.comment.quoteAuthor
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: Theme.accentText
                            font.pointSize: Components.fontPoints(12)
                            font.weight: Font.DemiBold
                        }
                        Text {
                            text: root.comment.quoteText
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            width: Math.min(implicitWidth, content.width - 20)
                            color: Theme.textSecondary
                            font.pointSize: Components.fontPoints(12)
                        }
                    }
                }
            }
            PostBody {
                objectName: "commentBody"
                visible: !root.deleted
                width: Math.min(implicitWidth, 418, root.width - 60)
                text: root.comment.body
            }
            Text {
                visible: root.deleted
                text: "Комментарий удалён"
                textFormat: Text.PlainText
                color: Theme.textTertiary
                font.pointSize: Components.fontPoints(14)
                font.italic: true
            }
        }

        Row {
            id: footer
            anchors.right: parent.right
            anchors.rightMargin: 11
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 6
            height: 20
            spacing: 8

            Row {
                objectName: "commentFailed"
                visible: root.comment.commentState === "failed"
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3
                Symbol { name: "exclamationmark.circle.fill"; size: 11; weight: Font.DemiBold; color: Theme.danger }
                Text {
                    text: "Не отправлено"
                    textFormat: Text.PlainText
                    color: Theme.danger
                    font.pointSize: Components.fontPoints(11)
                    font.weight: Font.DemiBold
                }
                HoverHandler { id: failedHover }
                ToolTip.visible: failedHover.hovered
                ToolTip.text: root.comment.error
            }
            Symbol {
                objectName: "commentSending"
                visible: root.comment.commentState === "sending"
                anchors.verticalCenter: parent.verticalCenter
                name: "clock"
                size: 10.5
                color: Theme.textTertiary
                HoverHandler { id: sendingHover }
                ToolTip.visible: sendingHover.hovered
                ToolTip.text: "Отправляется…"
            }
            Item {
                objectName: "commentLike"
                visible: root.comment.commentState === "published"
                anchors.verticalCenter: parent.verticalCenter
                width: likeRow.width
                height: 20
                Row {
                    id: likeRow
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    Symbol {
                        id: heart
                        objectName: "commentHeart"
                        anchors.verticalCenter: parent.verticalCenter
                        name: root.comment.liked ? "heart.fill" : "heart"
                        size: 12
                        color: root.comment.liked ? Theme.danger : Theme.textTertiary
                        // Every change of the like, the user's or another
                        // device's, bounces the heart once: it swells and
                        // springs back.
                        readonly property bool liked: root.comment.liked
                        onLikedChanged: bounce.restart()
                        SequentialAnimation {
                            id: bounce
                            Eased {
                                target: heart
                                property: "scale"
                                to: 1.3
                                seconds: 0.12
                                curve: "easeOut"
                            }
                            Spring {
                                target: heart
                                property: "scale"
                                to: 1
                                response: 0.3
                                dampingFraction: 0.6
                            }
                        }
                    }
                    Text {
                        objectName: "commentLikeCount"
                        visible: root.comment.likeCount > 0
                        anchors.verticalCenter: parent.verticalCenter
                        text: String(root.comment.likeCount)
                        textFormat: Text.PlainText
                        color: root.comment.liked ? Theme.danger : Theme.textTertiary
                        font.pointSize: Components.fontPoints(11.5)
                        font.weight: Font.DemiBold
                        font.family: Components.timeFamily
                    }
                }
                HoverHandler { id: likeHover }
                ToolTip.visible: likeHover.hovered
                ToolTip.text: root.comment.liked ? "Убрать лайк" : "Нравится"
                TapHandler { onTapped: root.logic.toggleLike(root.comment.id) }
            }
            Text {
                objectName: "commentTime"
                anchors.verticalCenter: parent.verticalCenter
                text: root.comment.time
                textFormat: Text.PlainText
                color: Theme.textTertiary
                font.pointSize: Components.fontPoints(11)
                font.family: Components.timeFamily
            }
        }

        TapHandler { onDoubleTapped: root.logic.toggleLike(root.comment.id) }
        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: (point) => commentMenu.show(root.logic.commentMenu(root.comment.id), bubble, point.position.x, point.position.y)
        }
        ChannelMenu {
            id: commentMenu
            objectName: "commentMenu"
            onChosen: (action) => root.logic.runCommentAction(root.comment.id, action)
        }
    }
}
