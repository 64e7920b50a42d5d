import QtQuick
import Plimo

// "Повторить" beside a failed own text message, towards the middle of the
// window: sends the text again as a new message.
Item {
    id: root

    signal clicked()

    implicitWidth: line.width
    implicitHeight: Math.max(line.height, 20)
    Accessible.role: Accessible.Button
    Accessible.name: "Повторить"
    Accessible.onPressAction: root.clicked()

    Row {
        id: line
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "arrow.clockwise"
            size: 12
            weight: Font.Medium
            color: Theme.danger
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Повторить"
            textFormat: Text.PlainText
            color: Theme.danger
            font.pointSize: Components.fontPoints(12)
            font.weight: Font.Medium
        }
    }

    TapHandler {
        onTapped: root.clicked()
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
