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
    // what is left before them and elides: the row's 8 points, a flexible
    // space of at least 8, and 8 again before «Принять». In a pane too
    // narrow for the whole sentence and all four buttons, the sentence keeps
    // at least its first word with an ellipsis, on its one line, and the
    // buttons share the rest, the longest cutting their titles short.
    Symbol {
        id: icon
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        name: "person.badge.plus"
        size: 12
        color: Theme.textSecondary
    }
    TextMetrics {
        id: leastSentence
        font: sentence.font
        text: sentence.text.split(" ")[0] + "…"
    }
    Text {
        id: sentence
        anchors.verticalCenter: parent.verticalCenter
        x: icon.x + icon.width + 8
        objectName: "bannerText"
        readonly property real least: Math.ceil(leastSentence.advanceWidth)
        width: Math.max(least, buttons.x - 24 - x)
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
        // The widest a button may be: short titles stay whole, the longest
        // are cut to equal widths, so that all four fit.
        readonly property real cap: Components.widthCapFor(
            [accept.implicitWidth, decline.implicitWidth, block.implicitWidth, report.implicitWidth],
            root.width - 16 - sentence.x - sentence.least - 24 - 3 * spacing)
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        PillButton {
            id: accept
            objectName: "bannerAccept"
            width: Math.min(implicitWidth, buttons.cap)
            text: "Принять"
            tone: "primary"
            pillHeight: 26
            onClicked: root.logic.accept()
        }
        PillButton {
            id: decline
            objectName: "bannerDecline"
            width: Math.min(implicitWidth, buttons.cap)
            text: "Удалить"
            tone: "neutral"
            pillHeight: 26
            onClicked: root.logic.decline()
        }
        PillButton {
            id: block
            objectName: "bannerBlock"
            width: Math.min(implicitWidth, buttons.cap)
            text: "Заблокировать"
            tone: "dangerSoft"
            pillHeight: 26
            onClicked: root.logic.block()
        }
        PillButton {
            id: report
            objectName: "bannerReport"
            width: Math.min(implicitWidth, buttons.cap)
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
