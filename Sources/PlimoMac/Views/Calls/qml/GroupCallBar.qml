import QtQuick
import QtQuick.Layouts
import Plimo

// The strip above a chat's messages while a group call runs: "Вы в звонке"
// with the way back into a minimised call, or the offer to join this group's
// call. It takes no room otherwise.
Item {
    id: root

    // A GroupCallChatView.
    property GroupCallChatView marks

    readonly property string layout: marks ? marks.barLayout : "none"

    objectName: "groupCallBar"
    visible: layout !== "none"
    implicitHeight: layout === "inCall" ? 40 : layout === "join" ? 48 : 0

    Rectangle {
        anchors.fill: parent
        color: Theme.online
        opacity: 0.1
    }

    RowLayout {
        objectName: "groupCallBarInCall"
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 8
        visible: root.layout === "inCall"

        CallLevelBars {
            color: Theme.online
            heights: [6, 12, 8]
        }
        Row {
            spacing: 4
            Text {
                text: "Вы в звонке ·"
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pointSize: Components.fontPoints(13)
                font.weight: Font.DemiBold
            }
            CallClock {
                objectName: "groupCallBarClock"
                logic: root.marks
                fromSince: true
                since: root.marks ? root.marks.callStartedAt : null
                color: Theme.textPrimary
                font.pointSize: Components.fontPoints(13)
                font.weight: Font.DemiBold
            }
        }
        Text {
            Layout.fillWidth: true
            text: root.marks ? root.marks.callTitle : ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Theme.textSecondary
            font.pointSize: Components.fontPoints(12)
        }
        GroupCallPill {
            objectName: "groupCallBarReturn"
            text: "Вернуться"
            pillHeight: 24
            onClicked: root.marks.returnToCall()
        }
    }

    RowLayout {
        objectName: "groupCallBarJoin"
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 10
        visible: root.layout === "join"

        Rectangle {
            Layout.preferredWidth: 30
            Layout.preferredHeight: 30
            radius: 15
            color: Qt.rgba(Theme.online.r, Theme.online.g, Theme.online.b, 0.18)
            Symbol {
                anchors.centerIn: parent
                name: root.marks && root.marks.liveVideo ? "video.fill" : "speaker.wave.2.fill"
                size: 12
                color: Theme.online
            }
        }
        Column {
            Layout.fillWidth: true
            spacing: 1
            Row {
                spacing: 4
                Text {
                    text: "Идёт звонок ·"
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    font.pointSize: Components.fontPoints(13)
                    font.weight: Font.DemiBold
                }
                CallClock {
                    logic: root.marks
                    fromSince: true
                    since: root.marks ? root.marks.liveStartedAt : null
                    color: Theme.textPrimary
                    font.pointSize: Components.fontPoints(13)
                    font.weight: Font.DemiBold
                }
            }
            Text {
                objectName: "groupCallBarPeople"
                width: parent.width
                text: root.marks ? root.marks.livePeopleLine : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textSecondary
                font.pointSize: Components.fontPoints(11.5)
            }
        }
        AvatarStack {
            people: root.marks ? root.marks.livePeople : []
            size: 24
            ring: Theme.canvas
            limit: 3
        }
        GroupCallPill {
            objectName: "groupCallBarJoinPill"
            text: "Войти"
            pillHeight: 26
            onClicked: root.marks.joinFromBar()
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.hairline
    }
}
