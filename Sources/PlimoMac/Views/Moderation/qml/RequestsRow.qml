import QtQuick
import Plimo

// "Запросы" at the top of the chat list: the tray plate, the requesters'
// names on one line and their count. Selected while the list is shown,
// softly filled under the pointer otherwise; a click anywhere opens the list.
Item {
    id: root
    objectName: "requestsRow"

    property AppState appState

    implicitHeight: 64

    RequestsListLogic {
        id: logic
        state: root.appState
    }

    Rectangle {
        objectName: "requestsRowFill"
        anchors.fill: parent
        radius: 10
        color: logic.showing ? Theme.selection : hover.hovered ? Theme.field : "transparent"
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: logic.openList() }

    Row {
        x: 8
        width: parent.width - 16
        height: parent.height
        spacing: 10

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 44
            height: 44
            radius: 22
            color: Theme.field
            Symbol { anchors.centerIn: parent; name: "tray"; size: 16; color: Theme.textSecondary }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            // The plate, the badge, three gaps and the 4-point spacer.
            width: parent.width - 44 - badge.width - 3 * 10 - 4
            spacing: 3
            Text {
                text: "Запросы"
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pointSize: Components.fontPoints(13.5)
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "requestsNames"
                width: parent.width
                text: logic.namesLine
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideRight
                color: Theme.textSecondary
                font.pointSize: Components.fontPoints(12.5)
            }
        }
        Item { width: 4; height: 1 }
        CountBadge {
            id: badge
            anchors.verticalCenter: parent.verticalCenter
            count: logic.count
        }
    }
}
