import QtQuick
import Plimo

// A message carrying a group or channel invite link, drawn as a card: what
// the link leads to, the user's standing and one call to action. It resolves
// the link when shown; a click opens the invite sheet, retries, or opens the
// chat, after the state. Joining waits for the sheet's button.
BubbleFrame {
    id: bubble
    objectName: "inviteBubble"

    property var message
    property AppState appState

    mine: message.isMine
    deliveryState: message.deliveryState

    InviteCardLogic {
        id: logic
        state: bubble.appState
        body: bubble.message.body
    }

    Component.onCompleted: logic.appear()

    Item {
        implicitWidth: 290
        implicitHeight: column.implicitHeight + 17

        // The whole card takes the click.
        TapHandler { onTapped: logic.tap() }

        Column {
            id: column
            x: 11
            y: 10
            width: 290 - 22

            Row {
                spacing: 5
                readonly property color ink: bubble.message.isMine ? Theme.bubbleMineMeta : Theme.textTertiary
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "link"
                    size: 10
                    weight: Font.DemiBold
                    color: parent.ink
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: logic.kindTitle.toUpperCase()
                    textFormat: Text.PlainText
                    color: parent.ink
                    font.pointSize: Components.fontPoints(10.5)
                    font.weight: Font.DemiBold
                    font.letterSpacing: 0.3
                }
            }

            Item { width: 1; height: 9 }
            Row {
                width: parent.width
                spacing: 10

                Item {
                    width: 44
                    height: 44
                    AvatarView {
                        visible: logic.shown === "ready"
                        size: 44
                        title: logic.name
                        key: logic.avatarKey
                        ring: bubble.message.isMine ? Theme.bubbleMine : Theme.bubbleIn
                    }
                    Rectangle {
                        visible: logic.shown !== "ready"
                        anchors.fill: parent
                        radius: 22
                        color: Theme.field
                        Symbol {
                            anchors.centerIn: parent
                            name: logic.groupLink ? "person.2.fill" : "megaphone.fill"
                            size: 16
                            color: Theme.textTertiary
                        }
                    }
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 54
                    spacing: 2
                    Row {
                        width: parent.width
                        spacing: 4
                        Text {
                            objectName: "inviteCardTitle"
                            width: Math.min(implicitWidth, parent.width - (seal.visible ? 15 : 0))
                            text: logic.title
                            textFormat: Text.PlainText
                            maximumLineCount: 1
                            elide: Text.ElideRight
                            color: bubble.message.isMine ? Theme.bubbleMineText : Theme.textPrimary
                            font.pointSize: Components.fontPoints(14)
                            font.weight: Font.DemiBold
                        }
                        VerifiedBadge {
                            id: seal
                            anchors.verticalCenter: parent.verticalCenter
                            visible: logic.shown === "ready" && logic.verified
                            size: 11
                            color: Theme.accent
                        }
                    }
                    Text {
                        objectName: "inviteCardSubtitle"
                        width: parent.width
                        text: logic.subtitle
                        textFormat: Text.PlainText
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        color: bubble.message.isMine ? Theme.bubbleMineMeta : Theme.textSecondary
                        font.pointSize: Components.fontPoints(11.5)
                    }
                }
            }

            Item { width: 1; height: description.visible ? 8 : 0 }
            Text {
                id: description
                visible: logic.shown === "ready" && logic.description !== ""
                width: parent.width
                text: logic.description
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                lineHeightMode: Text.FixedHeight
                lineHeight: Math.ceil(descriptionMetrics.lineSpacing) + 1.5
                opacity: 0.85
                color: bubble.message.isMine ? Theme.bubbleMineText : Theme.textPrimary
                font.pointSize: Components.fontPoints(12.5)
                FontMetrics { id: descriptionMetrics; font.pointSize: Components.fontPoints(12.5) }
            }

            Item { width: 1; height: 10 }
            Rectangle {
                objectName: "inviteCardAction"
                width: parent.width
                height: 30
                radius: 8
                opacity: logic.shown === "dead" ? 0.6 : 1
                color: logic.filled ? Theme.accent : "transparent"
                border.width: logic.filled ? 0 : 1
                border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.45)
                Text {
                    anchors.centerIn: parent
                    text: logic.buttonTitle
                    textFormat: Text.PlainText
                    color: logic.filled ? Theme.onAccent : Theme.accentText
                    font.pointSize: Components.fontPoints(12.5)
                    font.weight: Font.DemiBold
                }
            }

            Item { width: 1; height: 5 }
            Item {
                width: parent.width
                height: meta.implicitHeight
                MessageMeta {
                    id: meta
                    anchors.right: parent.right
                    mine: bubble.message.isMine
                    edited: bubble.message.edited
                    timeText: bubble.message.timeText
                    deliveryState: bubble.message.deliveryState
                }
            }
        }
    }
}
