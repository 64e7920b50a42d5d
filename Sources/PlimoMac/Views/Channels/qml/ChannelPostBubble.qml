pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// One post of the feed, 440 points wide at the leading edge: the mosaic of
// its photos and videos, its file rows, its text, its polls, the footer with
// reactions, views, the edited mark and the time, and the comments row. A
// secondary click opens its menu. `post` is the feed row (ChannelScreenLogic).
Item {
    id: root

    property var post
    property ChannelScreenLogic logic
    property AppState appState

    readonly property int bubbleWidth: 440

    width: bubbleWidth
    height: content.height

    ChannelFrame {
        anchors.fill: parent
        topLeftRadius: 8
        radius: 16
        fillColor: Theme.bubbleIn
    }

    Column {
        id: content
        width: root.bubbleWidth
        spacing: 0

        // ---- mosaic ----
        Item {
            objectName: "postMosaic"
            visible: root.post.tiles.length > 0
            width: root.bubbleWidth
            height: !visible ? 0 : root.post.single ? singleTile.height : grid.height

            Item {
                id: singleTile
                visible: root.post.single
                readonly property real ratio: root.post.ratio
                width: ratio >= 1 ? root.bubbleWidth : 440 * ratio
                height: ratio >= 1 ? root.bubbleWidth / ratio : 440
                // A Repeater of one or none makes it (a Loader cannot make a
                // bound component).
                Repeater {
                    model: root.post.single ? 1 : 0
                    delegate: ChannelTile {
                        width: singleTile.width
                        height: singleTile.height
                        tile: root.post.tiles[0]
                        post: root.post
                        logic: root.logic
                        appState: root.appState
                        clipRect: Qt.rect(0, 0, root.bubbleWidth, root.height)
                    }
                }
            }
            Grid {
                id: grid
                visible: !root.post.single
                columns: 2
                spacing: 2
                Repeater {
                    model: root.post.single ? [] : root.post.tiles
                    delegate: ChannelTile {
                        required property var modelData
                        width: 219
                        height: 219
                        clipRect: Qt.rect(-x, -y, root.bubbleWidth, root.height)
                        tile: modelData
                        post: root.post
                        logic: root.logic
                        appState: root.appState
                    }
                }
            }
        }

        // ---- files ----
        Repeater {
            model: root.post.files
            delegate: Item {
                id: fileRow
                objectName: "postFileRow"
                required property var modelData
                width: root.bubbleWidth
                height: 10 + 36
                Row {
                    x: 12
                    y: 10
                    spacing: 10
                    Rectangle {
                        width: 36
                        height: 36
                        radius: 8
                        color: Theme.accentSoft
                        Symbol {
                            anchors.centerIn: parent
                            name: fileRow.modelData.audio ? "music.note" : "doc"
                            size: 15
                            color: Theme.accentText
                        }
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 1
                        Text {
                            text: fileRow.modelData.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            width: Math.min(implicitWidth, root.bubbleWidth - 82)
                            color: Theme.textPrimary
                            font.pointSize: Components.fontPoints(13)
                            font.weight: Font.DemiBold
                        }
                        Text {
                            objectName: "postFileDetail"
                            text: fileRow.modelData.detail
                            textFormat: Text.PlainText
                            color: Theme.textSecondary
                            font.pointSize: Components.fontPoints(11.5)
                        }
                    }
                }
                TapHandler { onTapped: root.logic.openAttachment(root.post.id, false, fileRow.modelData.index) }
            }
        }

        // ---- text ----
        Item {
            visible: root.post.body !== ""
            width: root.bubbleWidth
            height: visible ? body.height + 8 : 0
            PostBody {
                id: body
                objectName: "postBody"
                x: 12
                y: 8
                width: root.bubbleWidth - 24
                text: root.post.body
            }
        }

        // ---- polls ----
        Repeater {
            model: root.post.polls
            delegate: Item {
                id: pollSlot
                required property var modelData
                width: root.bubbleWidth
                height: card.implicitHeight + 10
                PollCard {
                    id: card
                    objectName: "postPoll"
                    x: 12
                    y: 10
                    cardWidth: root.bubbleWidth - 24
                    snapshot: pollSlot.modelData
                    appState: root.appState
                }
            }
        }

        // ---- footer ----
        Item {
            width: root.bubbleWidth
            height: 8 + 24 + 8
            Row {
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Repeater {
                    model: root.post.reactions
                    delegate: Rectangle {
                        id: reactionChip
                        objectName: "postReaction"
                        required property var modelData
                        height: 24
                        width: chip.implicitWidth + 16
                        radius: 12
                        color: modelData.mine ? Theme.accentSoft : Theme.field
                        border.width: modelData.mine ? 1 : 0
                        border.color: Theme.accent
                        Row {
                            id: chip
                            anchors.centerIn: parent
                            spacing: 4
                            Text {
                                text: reactionChip.modelData.emoji
                                textFormat: Text.PlainText
                                font.family: Components.emojiFamily
                                font.pointSize: Components.fontPoints(13)
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: String(reactionChip.modelData.count)
                                textFormat: Text.PlainText
                                color: Theme.textPrimary
                                font.pointSize: Components.fontPoints(11.5)
                                font.weight: Font.DemiBold
                            }
                        }
                        TapHandler { onTapped: root.logic.react(root.post.id, reactionChip.modelData.emoji) }
                    }
                }
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Symbol {
                    visible: root.post.viewText !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    name: "eye"
                    size: 10.5
                    color: Theme.textTertiary
                }
                Text {
                    objectName: "postViews"
                    visible: root.post.viewText !== ""
                    text: root.post.viewText
                    textFormat: Text.PlainText
                    color: Theme.textTertiary
                    font.pointSize: Components.fontPoints(11)
                    font.family: Components.timeFamily
                }
                Text {
                    visible: root.post.edited
                    text: "изменено"
                    textFormat: Text.PlainText
                    color: Theme.textTertiary
                    font.pointSize: Components.fontPoints(11)
                    font.italic: true
                }
                Text {
                    objectName: "postTime"
                    text: root.post.time
                    textFormat: Text.PlainText
                    color: Theme.textTertiary
                    font.pointSize: Components.fontPoints(11)
                    font.family: Components.timeFamily
                }
            }
        }

        // ---- comments ----
        Item {
            objectName: "postCommentsRow"
            visible: root.post.section === "row"
            width: root.bubbleWidth
            height: visible ? 38 : 0
            Rectangle { width: parent.width; height: 1; color: Theme.hairline }
            Row {
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: -6
                    visible: root.post.commenters.length > 0
                    Repeater {
                        model: root.post.commenters
                        delegate: AvatarView {
                            required property var modelData
                            size: 20
                            title: modelData.title
                            key: modelData.key
                            ring: Theme.sidebar
                        }
                    }
                }
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.post.commenters.length === 0
                    name: "bubble.left"
                    size: 13
                    color: Theme.accentText
                }
                Text {
                    objectName: "postCommentsLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.post.commentsLabel
                    textFormat: Text.PlainText
                    color: Theme.accentText
                    font.pointSize: Components.fontPoints(13)
                    font.weight: Font.DemiBold
                }
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.post.locked
                    name: "lock.fill"
                    size: 10
                    color: Theme.textTertiary
                }
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "chevron.right"
                    size: 11
                    weight: Font.DemiBold
                    color: Theme.accentText
                }
            }
            TapHandler { onTapped: root.logic.openComments(root.post.id) }
        }
        Item {
            objectName: "postCommentsOff"
            visible: root.post.section === "off"
            width: root.bubbleWidth
            height: visible ? 34 : 0
            Rectangle { width: parent.width; height: 1; color: Theme.hairline }
            Row {
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "lock.fill"
                    size: 10
                    color: Theme.textTertiary
                }
                Text {
                    text: "Комментарии выключены"
                    textFormat: Text.PlainText
                    color: Theme.textTertiary
                    font.pointSize: Components.fontPoints(12)
                }
            }
        }
    }

    ChannelFrame {
        anchors.fill: parent
        topLeftRadius: 8
        radius: 16
        fillColor: "transparent"
        borderColor: Theme.bubbleInBorder
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (point) => postMenu.show(root.logic.postMenu(root.post.id), root, point.position.x, point.position.y)
    }

    ChannelMenu {
        id: postMenu
        objectName: "postMenu"
        onChosen: (action, emoji) => root.logic.runPostAction(root.post.id, action, emoji)
        onOpenedChanged: root.logic.setPopupOpen(opened)
    }
}
