import QtQuick
import Plimo

// The running group call over the whole window: its title and clock, the
// control bar and, when asked, the leave dialog over a dimmed screen.
FocusScope {
    id: root

    property QtObject logic

    objectName: "groupCallScreen"

    Rectangle {
        anchors.fill: parent
        color: CallPalette.surface
    }

    Row {
        x: 106
        height: 52
        spacing: 8
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.logic.title
            textFormat: Text.PlainText
            color: CallPalette.primary
            font.pointSize: Components.fontPoints(15)
            font.weight: Font.DemiBold
        }
        CallClock {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.logic.hasClock
            logic: root.logic
            color: CallPalette.secondary
            font.pointSize: Components.fontPoints(12)
        }
    }

    CallControlBar {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 20
        logic: root.logic
    }

    Rectangle {
        objectName: "leaveBackdrop"
        anchors.fill: parent
        visible: root.logic.leaveConfirm
        color: Qt.rgba(0, 0, 0, 0.35)
        MouseArea {
            anchors.fill: parent
            onClicked: root.logic.cancelLeave()
        }
        LeaveDialog {
            anchors.centerIn: parent
            logic: root.logic
            focus: parent.visible
        }
    }
}
