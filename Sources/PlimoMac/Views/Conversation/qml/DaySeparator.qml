import QtQuick
import Plimo

// The pill that opens a calendar day in the message list: "Сегодня",
// "Вчера" or the day and month, centred across the list.
Item {
    id: root

    property string text

    implicitHeight: 14 + 22 + 8

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 14
        width: label.implicitWidth + 20
        height: 22
        radius: 11
        color: Theme.field

        Text {
            id: label
            anchors.centerIn: parent
            text: root.text
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pointSize: Components.fontPoints(11.5)
            font.weight: Font.DemiBold
        }
    }
}
