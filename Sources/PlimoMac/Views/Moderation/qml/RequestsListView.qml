pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The pending message requests in the detail pane: the header, one card per
// request (or "Новых запросов нет"), and the note on what deleting and reading
// mean. A card's buttons act on the request; a click elsewhere opens the chat.
Item {
    id: root
    objectName: "requestsList"

    property AppState appState

    RequestsListLogic {
        id: listLogic
        state: root.appState
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        anchors.topMargin: 52
        clip: true
        contentWidth: width
        contentHeight: stack.height + 40
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        Column {
            id: stack
            y: 20
            x: (scroller.width - width) / 2
            width: Math.min(520, scroller.width - 48)
            spacing: 10

            Item {
                objectName: "requestsEmpty"
                visible: listLogic.count === 0
                width: parent.width
                height: 80 + emptyState.implicitHeight
                EmptyStateView {
                    id: emptyState
                    y: 80
                    width: parent.width
                    icon: "tray"
                    text: "Новых запросов нет"
                }
            }

            Repeater {
                model: listLogic.cards
                delegate: RequestCard {
                    width: stack.width
                    logic: listLogic
                }
            }

            Text {
                objectName: "requestsFooter"
                width: parent.width
                topPadding: 24
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "Отправитель не узнает, что вы прочитали сообщение, пока вы не примете запрос.\n«Удалить» убирает запрос — если человек напишет снова, придёт новый."
                textFormat: Text.PlainText
                color: Theme.textTertiary
                font.pointSize: Components.fontPoints(11.5)
            }
        }
    }

    Rectangle {
        objectName: "requestsHeader"
        width: parent.width
        height: 52
        color: Theme.canvas
        Column {
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1
            Text {
                text: "Запросы"
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pointSize: Components.fontPoints(14)
                font.weight: Font.DemiBold
            }
            Text {
                text: "Сообщения от людей не из ваших контактов"
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pointSize: Components.fontPoints(11.5)
            }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.hairline
        }
    }
}
