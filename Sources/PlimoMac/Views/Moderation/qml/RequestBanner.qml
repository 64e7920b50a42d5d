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

    // The buttons keep the trailing end, 16 points in; the sentence takes
    // what is left before them, at least 8 points away, and elides.
    Symbol {
        id: icon
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        name: "person.badge.plus"
        size: 12
        color: Theme.textSecondary
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        x: icon.x + icon.width + 8
        width: Math.max(0, buttons.x - 8 - x)
        text: "Этого человека нет в ваших контактах"
        textFormat: Text.PlainText
        maximumLineCount: 1
        elide: Text.ElideRight
        color: Theme.textPrimary
        font.pointSize: Components.fontPoints(12)
    }
    Row {
        id: buttons
        objectName: "bannerButtons"
        anchors.right: parent.right
        anchors.rightMargin: 16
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

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.hairline
    }
}
