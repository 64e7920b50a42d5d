import QtQuick
import QtQuick.Layouts
import Plimo

// One group call in the chat's flow, as a bubble of whoever started it on
// that person's side: running (with the people and the way in), ended or
// missed. `card` is one entry of the view logic's card lists.
Item {
    id: root

    property var card: ({})
    // A GroupCallChatView.
    property GroupCallChatView marks

    readonly property bool live: card.kind === "live"
    readonly property bool own: card.own === true
    readonly property color accentColour: live ? Theme.online : card.kind === "missed" ? Theme.danger : Theme.textSecondary

    objectName: "groupCallCard-" + (card.key || "")
    implicitHeight: Math.max(bubble.implicitHeight, own ? 0 : 28)

    AvatarView {
        id: avatar
        visible: !root.own
        anchors.bottom: parent.bottom
        size: 28
        title: root.card.name || ""
        key: root.card.avatarKey || ""
        ring: Theme.canvas
    }

    BubbleFrame {
        id: bubble
        objectName: "groupCallCardBubble"
        mine: root.own
        tail: true
        anchors.bottom: parent.bottom
        x: root.own ? root.width - width : avatar.width + 8

        Item {
            implicitWidth: root.live ? 290 : 250
            implicitHeight: content.implicitHeight + 2 * (root.live ? 12 : 10)

            ColumnLayout {
                id: content
                x: 12
                y: root.live ? 12 : 10
                width: parent.width - 24
                spacing: 10

                RowLayout {
                    spacing: 10
                    Layout.fillWidth: true

                    Rectangle {
                        readonly property real side: root.live ? 36 : 32
                        Layout.preferredWidth: side
                        Layout.preferredHeight: side
                        radius: side / 2
                        color: root.live ? Qt.rgba(Theme.online.r, Theme.online.g, Theme.online.b, 0.14)
                             : root.card.kind === "missed" ? Qt.rgba(Theme.danger.r, Theme.danger.g, Theme.danger.b, 0.12)
                             : Theme.field
                        Symbol {
                            anchors.centerIn: parent
                            name: root.card.symbol || "phone"
                            size: root.live ? 14 : 13
                            color: root.accentColour
                        }
                    }
                    Column {
                        Layout.fillWidth: true
                        spacing: 1
                        Text {
                            objectName: "groupCallCardTitle"
                            width: parent.width
                            text: root.card.title || ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: Theme.textPrimary
                            font.pointSize: Components.fontPoints(root.live ? 13.5 : 13)
                            font.weight: root.live ? Font.Bold : Font.DemiBold
                        }
                        Text {
                            objectName: "groupCallCardSubtitle"
                            visible: !root.live
                            text: root.card.subtitle || ""
                            textFormat: Text.PlainText
                            color: root.accentColour
                            font.pointSize: Components.fontPoints(11.5)
                        }
                        Row {
                            visible: root.live
                            spacing: 4
                            Text {
                                text: "идёт ·"
                                textFormat: Text.PlainText
                                color: root.accentColour
                                font.pointSize: Components.fontPoints(12)
                            }
                            CallClock {
                                logic: root.marks
                                fromSince: true
                                since: root.card.startedAt
                                color: root.accentColour
                                font.pointSize: Components.fontPoints(12)
                            }
                            Text {
                                objectName: "groupCallCardCount"
                                text: "· " + (root.card.count || "0") + " в звонке"
                                textFormat: Text.PlainText
                                color: root.accentColour
                                font.pointSize: Components.fontPoints(12)
                            }
                        }
                    }
                }

                RowLayout {
                    visible: root.live && (root.card.people || []).length > 0
                    Layout.fillWidth: true
                    spacing: 8
                    AvatarStack {
                        people: root.card.people || []
                        size: 22
                        ring: Theme.bubbleIn
                        limit: 4
                    }
                    Text {
                        objectName: "groupCallCardPeople"
                        Layout.fillWidth: true
                        text: root.card.peopleLine || ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Theme.textSecondary
                        font.pointSize: Components.fontPoints(12)
                    }
                }

                Rectangle {
                    objectName: "groupCallCardButton"
                    visible: root.live && root.card.hasButton === true
                    Layout.fillWidth: true
                    Layout.preferredHeight: 30
                    radius: 8
                    color: Theme.accent
                    opacity: buttonTap.pressed ? 0.8 : 1
                    Text {
                        anchors.centerIn: parent
                        text: root.card.buttonLabel || ""
                        textFormat: Text.PlainText
                        color: Theme.onAccent
                        font.pointSize: Components.fontPoints(13)
                        font.weight: Font.DemiBold
                    }
                    MouseArea {
                        id: buttonTap
                        anchors.fill: parent
                        onClicked: root.marks.joinFromCard(root.card.callId)
                    }
                }
            }
        }
    }
}
