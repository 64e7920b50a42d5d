import QtQuick
import Plimo

// An incoming group call over the whole window: the group with its halo,
// who calls, who is already in the call, and decline, later and join
// (Return joins).
Rectangle {
    id: root

    property CallOverlayView logic

    objectName: "groupRing"
    color: CallPalette.surface
    Keys.onReturnPressed: root.logic.acceptRing()
    Keys.onEnterPressed: root.logic.acceptRing()

    Column {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -20
        width: root.width - 80
        spacing: 14

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 166
            height: 166
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: Qt.rgba(CallPalette.accent.r, CallPalette.accent.g, CallPalette.accent.b, 0.05)
            }
            Rectangle {
                anchors.centerIn: parent
                width: 138
                height: 138
                radius: width / 2
                color: Qt.rgba(CallPalette.accent.r, CallPalette.accent.g, CallPalette.accent.b, 0.1)
            }
            AvatarView {
                anchors.centerIn: parent
                title: root.logic.title
                size: 110
                key: root.logic.ringAvatarKey
            }
        }
        Text {
            objectName: "ringTitle"
            width: parent.width
            topPadding: 12
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.logic.title
            textFormat: Text.PlainText
            color: CallPalette.primary
            font.pointSize: Components.fontPoints(26)
            font.weight: Font.Bold
        }
        Text {
            objectName: "ringInvitation"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.logic.invitationLine
            textFormat: Text.PlainText
            color: CallPalette.secondary
            font.pointSize: Components.fontPoints(14)
        }
        Item {
            visible: root.logic.showsRingPeople
            anchors.horizontalCenter: parent.horizontalCenter
            width: people.implicitWidth
            height: people.implicitHeight + 4
            Row {
                id: people
                y: 4
                spacing: 8
                AvatarStack {
                    anchors.verticalCenter: parent.verticalCenter
                    people: root.logic.ringPeople
                    size: 24
                    ring: CallPalette.surface
                    limit: 4
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.logic.ringCountText
                    textFormat: Text.PlainText
                    color: CallPalette.secondary
                    font.pointSize: Components.fontPoints(12.5)
                }
            }
        }
        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: buttons.implicitWidth
            height: buttons.implicitHeight + 60
            Row {
                id: buttons
                y: 60
                spacing: 28
                CallRoundButton {
                    itemWidth: 96; diameter: 62; symbolSize: 21; labelSize: 12; spacing: 8
                    look: ({symbol: "phone.down.fill", fill: CallPalette.decline, foreground: "white", label: "Отклонить"})
                    onClicked: root.logic.decline()
                }
                CallRoundButton {
                    itemWidth: 96; diameter: 62; symbolSize: 21; labelSize: 12; spacing: 8
                    look: ({symbol: "clock", fill: CallPalette.button, foreground: "white", label: "Позже"})
                    onClicked: root.logic.dismissRing()
                }
                CallRoundButton {
                    itemWidth: 96; diameter: 62; symbolSize: 21; labelSize: 12; spacing: 8
                    look: ({symbol: root.logic.acceptSymbol, fill: CallPalette.accept, foreground: "white", label: "Войти"})
                    onClicked: root.logic.acceptRing()
                }
            }
        }
    }
}
