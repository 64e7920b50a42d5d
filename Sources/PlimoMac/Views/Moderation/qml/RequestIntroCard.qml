import QtQuick
import Plimo

// At the top of a request chat's messages: who writes, and what accepting
// means. The card has no actions of its own.
Item {
    id: root
    objectName: "requestIntroCard"

    property RequestChatLogic logic
    property string threadId

    implicitHeight: card.height + 24

    Rectangle {
        id: card
        y: 24
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(300, root.width)
        height: column.implicitHeight + 36
        radius: 14
        color: Theme.surface
        border.width: 1
        border.color: Theme.hairline

        Column {
            id: column
            x: 22
            y: 18
            width: card.width - 44
            spacing: 6

            AvatarView {
                anchors.horizontalCenter: parent.horizontalCenter
                size: 56
                title: root.logic ? root.logic.title : ""
                key: root.threadId
                ring: Theme.surface
            }
            Text {
                objectName: "introTitle"
                width: parent.width
                topPadding: 4
                horizontalAlignment: Text.AlignHCenter
                text: (root.logic ? root.logic.title : "") + " хочет написать вам"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textPrimary
                font.pointSize: Components.fontPoints(14)
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "introLine"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: root.logic ? root.logic.introLine : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.textTertiary
                font.pointSize: Components.fontPoints(11.5)
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Этого человека нет в ваших контактах. Примите запрос, чтобы переписываться, созваниваться и видеть истории."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textSecondary
                font.pointSize: Components.fontPoints(12)
            }
        }
    }
}
