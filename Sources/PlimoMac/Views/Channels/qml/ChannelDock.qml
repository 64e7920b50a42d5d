import QtQuick
import Plimo

// The bottom card of those who may not post: "Подписаться" for a visitor;
// for a subscriber the notification switch and "Вы подписаны".
Item {
    id: root

    property ChannelScreenLogic logic

    implicitHeight: 8 + 52 + 16

    Rectangle {
        x: 20
        y: 8
        width: parent.width - 40
        height: 52
        radius: 18
        color: Theme.surface
        border.width: 1
        border.color: Theme.hairline

        Item {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            visible: root.logic.isMember

            PillButton {
                objectName: "dockNotifications"
                anchors.verticalCenter: parent.verticalCenter
                tone: "neutral"
                pillHeight: 30
                text: root.logic.muted ? "Уведомления выключены" : "Уведомления включены"
                symbol: root.logic.muted ? "bell.slash" : "bell"
                onClicked: root.logic.toggleMuted()
            }
            Text {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: "Вы подписаны"
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pointSize: Components.fontPoints(12.5)
            }
        }
        PillButton {
            objectName: "dockSubscribe"
            visible: !root.logic.isMember
            anchors.centerIn: parent
            tone: "primary"
            pillHeight: 32
            text: "Подписаться"
            onClicked: root.logic.join()
        }
    }
}
