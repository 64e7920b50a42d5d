import QtQuick
import Plimo

// The card in the middle of a chat without messages.
Rectangle {
    id: root

    property string title
    property string threadId

    width: 370
    height: column.implicitHeight + 44
    radius: 14
    color: Theme.surface
    border.width: 1
    border.color: Theme.hairline

    Column {
        id: column
        x: 24
        y: 22
        width: parent.width - 48
        spacing: 6

        AvatarView {
            anchors.horizontalCenter: parent.horizontalCenter
            title: root.title
            size: 56
            key: root.threadId
            ring: Theme.surface
        }
        Text {
            width: parent.width
            topPadding: 4
            horizontalAlignment: Text.AlignHCenter
            text: "Здесь пока пусто"
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "Напишите первое сообщение или перетащите файл в окно."
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: 12
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            topPadding: 4
            spacing: 4
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                anchors.verticalCenterOffset: 2
                name: "lock"
                size: 11
                color: Theme.textTertiary
            }
            Text {
                text: "Сквозное шифрование"
                textFormat: Text.PlainText
                color: Theme.textTertiary
                font.pixelSize: 11
            }
        }
    }
}
