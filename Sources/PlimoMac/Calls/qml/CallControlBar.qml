import QtQuick
import Plimo

// The group call's controls: microphone, camera, devices and leave.
Rectangle {
    id: root

    property QtObject logic

    objectName: "callControlBar"
    width: row.implicitWidth + 36
    height: row.implicitHeight + 22
    radius: 20
    color: CallPalette.bar
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.06)

    Row {
        id: row
        x: 18
        y: 12
        spacing: 6

        CallRoundButton {
            itemWidth: 76; diameter: 50; symbolSize: 17; spacing: 5
            look: root.logic.barMicButton
            onClicked: root.logic.toggleMic()
        }
        CallRoundButton {
            itemWidth: 76; diameter: 50; symbolSize: 17; spacing: 5
            look: root.logic.barCameraButton
            onClicked: root.logic.toggleCamera()
        }
        CallRoundButton {
            itemWidth: 76; diameter: 50; symbolSize: 17; spacing: 5
            look: ({symbol: "speaker.wave.2", fill: CallPalette.button, foreground: "white", label: "Устройства",
                    tooltip: "Динамики, микрофон и камера"})
        }
        CallRoundButton {
            itemWidth: 76; diameter: 50; symbolSize: 17; spacing: 5
            look: root.logic.barLeaveButton
            onClicked: root.logic.requestLeave()
        }
    }
}
