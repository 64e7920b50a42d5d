pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// What lies over a story slide: on top the progress bars and the person
// (avatar, name, seal, age and music, the pause mark) on a shade; at the
// bottom the caption band and either the own-story bar (viewers, add,
// delete) or the reply field with three quick reactions. The space between
// takes no clicks, so they reach the card's tap zones.
Item {
    id: root

    property StoryViewerLogic logic
    // Takes the keys back when a sent reply lets go of the field.
    property Item focusHome

    Connections {
        target: root.logic
        function onReplyFocusedChanged() {
            if (!root.logic.replyFocused && replyField.activeFocus && root.focusHome) root.focusHome.forceActiveFocus();
        }
    }

    // ---- header ----
    Rectangle {
        id: header
        width: parent.width
        height: headerColumn.implicitHeight + 10 + 24
        // The card's top corners; the bottom is clear.
        radius: 16
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.55) }
            GradientStop { position: 1; color: "transparent" }
        }

        Column {
            id: headerColumn
            x: 12
            y: 10
            width: parent.width - 24
            spacing: 10

            Row {
                id: bars
                objectName: "storyBars"
                width: parent.width
                spacing: 3
                readonly property int count: root.logic.bars.length
                readonly property real barWidth: count > 0 ? (width - spacing * (count - 1)) / count : 0

                Repeater {
                    model: root.logic.bars
                    delegate: Rectangle {
                        required property var modelData
                        width: bars.barWidth
                        height: 2.5
                        radius: 1.25
                        color: Qt.rgba(1, 1, 1, 0.3)

                        Rectangle {
                            objectName: "storyBarFill"
                            width: parent.width * parent.modelData
                            height: parent.height
                            radius: parent.radius
                            color: "white"
                        }
                    }
                }
            }

            Item {
                width: parent.width
                height: 30

                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8

                    AvatarView {
                        anchors.verticalCenter: parent.verticalCenter
                        size: 30
                        title: root.logic.avatarTitle
                        key: root.logic.avatarKey
                        ring: Theme.sidebar
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter

                        Row {
                            spacing: 4
                            Text {
                                objectName: "storyName"
                                anchors.verticalCenter: parent.verticalCenter
                                text: root.logic.name
                                textFormat: Text.PlainText
                                color: "white"
                                font.pointSize: Components.fontPoints(13)
                                font.weight: Font.DemiBold
                            }
                            VerifiedBadge {
                                objectName: "storyVerified"
                                anchors.verticalCenter: parent.verticalCenter
                                visible: root.logic.verified
                                size: 11.5
                                color: "white"
                            }
                        }
                        Text {
                            objectName: "storyMeta"
                            visible: root.logic.kind !== "none"
                            text: root.logic.metaLine
                            textFormat: Text.PlainText
                            color: Qt.rgba(1, 1, 1, 0.7)
                            font.pointSize: Components.fontPoints(11.5)
                            maximumLineCount: 1
                            elide: Text.ElideRight
                            width: Math.min(implicitWidth, headerColumn.width - 30 - 8 - 24)
                        }
                    }
                }

                Symbol {
                    objectName: "storyPaused"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.logic.paused
                    name: "pause.fill"
                    size: 11
                    color: Qt.rgba(1, 1, 1, 0.8)
                }
            }
        }
    }

    // ---- bottom: caption and footer ----
    Column {
        anchors.bottom: parent.bottom
        width: parent.width

        Item {
            objectName: "storyCaption"
            visible: root.logic.caption !== ""
            width: parent.width
            height: visible ? captionBand.height + 10 : 0

            Rectangle {
                id: captionBand
                x: 16
                width: parent.width - 32
                height: captionText.implicitHeight + 20
                radius: 10
                color: Qt.rgba(0, 0, 0, 0.35)

                Text {
                    id: captionText
                    x: 16
                    y: 10
                    width: parent.width - 32
                    text: root.logic.caption
                    textFormat: Text.PlainText
                    color: "white"
                    font.pointSize: Components.fontPoints(14)
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
            }
        }

        // The user's own stories: viewers, add one, delete this one.
        Item {
            objectName: "storyOwnBar"
            visible: root.logic.isMe
            width: parent.width
            height: visible ? 14 + 24 + 14 : 0

            Row {
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                spacing: 5
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "eye"
                    size: 13
                    weight: Font.Medium
                    color: "white"
                }
                Text {
                    objectName: "storyViewCount"
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.logic.viewCount
                    textFormat: Text.PlainText
                    color: "white"
                    font.pointSize: Components.fontPoints(13)
                    font.weight: Font.Medium
                }
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                IconButton {
                    objectName: "storyAdd"
                    systemName: "plus.circle"
                    help: "Добавить историю"
                    iconSize: 16
                    tint: Qt.rgba(1, 1, 1, 0.85)
                    onClicked: root.logic.addStory()
                }
                IconButton {
                    objectName: "storyDelete"
                    systemName: "trash"
                    help: "Удалить историю"
                    iconSize: 16
                    tint: Qt.rgba(1, 1, 1, 0.85)
                    onClicked: root.logic.deleteShown()
                }
            }
        }

        // Anyone else's stories: a reply and the quick reactions.
        Item {
            objectName: "storyReplyBar"
            visible: !root.logic.isMe
            width: parent.width
            height: visible ? 36 + 24 : 0

            Row {
                x: 12
                y: 12
                spacing: 8

                TextField {
                    id: replyField
                    objectName: "storyReply"
                    width: root.width - 24 - 8 - reactions.width
                    height: 36
                    leftPadding: 14
                    rightPadding: 14
                    placeholderText: "Ответить…"
                    placeholderTextColor: Qt.rgba(1, 1, 1, 0.55)
                    color: "white"
                    font.pointSize: Components.fontPoints(13)
                    text: root.logic.reply
                    onTextEdited: root.logic.reply = text
                    onActiveFocusChanged: root.logic.replyFocused = activeFocus
                    onAccepted: root.logic.sendReply()
                    background: Rectangle {
                        radius: 18
                        color: "transparent"
                        border.width: 1
                        border.color: Qt.rgba(1, 1, 1, 0.35)
                    }
                }

                Row {
                    id: reactions
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8

                    Repeater {
                        model: root.logic.reactions
                        delegate: AbstractButton {
                            id: reaction
                            required property string modelData
                            objectName: "storyReaction"
                            width: 32
                            height: 32
                            onClicked: root.logic.react(modelData)
                            Accessible.name: modelData
                            background: Rectangle {
                                radius: 16
                                color: root.logic.myReaction === reaction.modelData ? Qt.rgba(1, 1, 1, 0.22)
                                                                                    : "transparent"
                            }
                            contentItem: Text {
                                text: reaction.modelData
                                textFormat: Text.PlainText
                                font.family: Components.emojiFamily
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                                font.pointSize: Components.fontPoints(20)
                            }
                        }
                    }
                }
            }
        }
    }
}
