import QtQuick
import Plimo

// The strip under the header of a chat with someone not in the contacts:
// accept, delete, or hand the person to the block confirmation or the report
// sheet.
Rectangle {
    id: root
    objectName: "requestBanner"

    property RequestChatLogic logic

    implicitHeight: 42
    color: Theme.surface

    Row {
        x: 16
        width: parent.width - 32
        height: parent.height
        spacing: 8

        Symbol {
            id: icon
            anchors.verticalCenter: parent.verticalCenter
            name: "person.badge.plus"
            size: 12
            color: Theme.textSecondary
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, parent.width - icon.width - buttons.width - 8 - 8 - 8)
            text: "Этого человека нет в ваших контактах"
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
            color: Theme.textPrimary
            font.pointSize: Components.fontPoints(12)
        }
        Row {
            id: buttons
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            PillButton {
                objectName: "bannerAccept"
                text: "Принять"
                tone: "primary"
                pillHeight: 26
                onClicked: root.logic.accept()
            }
            PillButton {
                objectName: "bannerDecline"
                text: "Удалить"
                tone: "neutral"
                pillHeight: 26
                onClicked: root.logic.decline()
            }
            PillButton {
                objectName: "bannerBlock"
                text: "Заблокировать"
                tone: "dangerSoft"
                pillHeight: 26
                onClicked: root.logic.block()
            }
            PillButton {
                objectName: "bannerReport"
                text: "Пожаловаться…"
                tone: "dangerText"
                pillHeight: 26
                onClicked: root.logic.report()
            }
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.hairline
    }
}
