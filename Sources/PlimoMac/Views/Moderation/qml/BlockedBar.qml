import QtQuick
import Plimo

// In place of the composer in a chat with a blocked person: who is blocked,
// what that means, and lifting the block at once.
Item {
    id: root
    objectName: "blockedBar"

    property RequestChatLogic logic

    implicitHeight: 8 + 50 + 16

    Rectangle {
        x: 20
        y: 8
        width: parent.width - 40
        height: 50
        radius: 18
        color: Theme.surface
        border.width: 1
        border.color: Theme.hairline

        Row {
            x: 14
            width: parent.width - 28
            height: parent.height
            spacing: 10

            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "nosign"
                size: 14
                color: Theme.danger
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 14 - 10 - 10 - unblock.width
                spacing: 1
                Text {
                    objectName: "blockedTitle"
                    width: parent.width
                    text: (root.logic ? root.logic.title : "") + " заблокирован(а)"
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.textPrimary
                    font.pointSize: Components.fontPoints(13)
                    font.weight: Font.DemiBold
                }
                Text {
                    text: "Не может писать и звонить вам"
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.pointSize: Components.fontPoints(11.5)
                }
            }
            PillButton {
                id: unblock
                objectName: "unblockButton"
                anchors.verticalCenter: parent.verticalCenter
                text: "Разблокировать"
                tone: "neutral"
                pillHeight: 26
                onClicked: root.logic.unblock()
            }
        }
    }
}
