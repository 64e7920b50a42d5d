import QtQuick
import Plimo

// After the last message of a chat whose request the other side has not
// answered yet: what waits for the answer, and withdrawing the request.
Item {
    id: root
    objectName: "outgoingRequestFooter"

    property RequestChatLogic logic

    implicitHeight: column.implicitHeight + 14

    Column {
        id: column
        y: 14
        width: parent.width
        spacing: 8

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 5
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "clock"
                size: 11.5
                color: Theme.textTertiary
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Звонки и истории станут доступны, когда собеседник ответит."
                textFormat: Text.PlainText
                color: Theme.textTertiary
                font.pointSize: Components.fontPoints(11.5)
            }
        }
        PillButton {
            objectName: "cancelOutgoingRequest"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Отменить запрос"
            tone: "neutral"
            pillHeight: 26
            onClicked: root.logic.cancelRequest()
        }
    }
}
