import QtQuick
import Plimo

// What the pane shows while no chat is selected.
Item {
    id: root

    // The find shortcut as the platform writes it.
    property string findHint

    Column {
        anchors.centerIn: parent
        spacing: 10

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 60
            height: 60
            radius: 16
            color: Theme.field
            Symbol {
                anchors.centerIn: parent
                name: "bubble.left"
                size: 22
                color: Theme.textSecondary
            }
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            topPadding: 6
            text: "Выберите чат"
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 15
            font.weight: Font.DemiBold
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 6
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "или найдите собеседника:"
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pointSize: Components.fontPoints(12.5)
            }
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: keyCap.implicitWidth + 10
                height: 18
                radius: 4
                color: Theme.field
                Text {
                    id: keyCap
                    anchors.centerIn: parent
                    text: root.findHint
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.pixelSize: 11
                    font.weight: Font.Medium
                }
            }
        }
        Item {
            width: 1
            height: 20  // with the column's spacing, 30 points above the line
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 5
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "lock"
                size: 11
                color: Theme.textTertiary
            }
            Text {
                text: "Все переписки защищены сквозным шифрованием"
                textFormat: Text.PlainText
                color: Theme.textTertiary
                font.pointSize: Components.fontPoints(11.5)
            }
        }
    }
}
