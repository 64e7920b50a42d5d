import QtQuick
import Plimo

// A small neutral bubble naming content whose own view is not built yet
// ("Фото", "Файл", "Голосовое сообщение" …), with the message's time line,
// so every message of a chat still has its place, side and time.
BubbleFrame {
    id: bubble

    property var message

    mine: message.isMine
    deliveryState: message.deliveryState

    Item {
        implicitWidth: line.width + 24
        implicitHeight: line.height + 14

        Row {
            id: line
            x: 12
            y: 7
            spacing: 10

            Row {
                spacing: 6
                anchors.verticalCenter: parent.verticalCenter

                Symbol {
                    visible: bubble.message.standInSymbol !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    name: bubble.message.standInSymbol
                    size: 14
                    color: Theme.textSecondary
                }

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: bubble.message.standInLabel
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.pointSize: Components.fontPoints(14)
                }
            }

            MessageMeta {
                anchors.bottom: parent.bottom
                mine: bubble.message.isMine
                edited: bubble.message.edited
                timeText: bubble.message.timeText
                deliveryState: bubble.message.deliveryState
            }
        }
    }
}
