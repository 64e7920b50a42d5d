pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The group call's controls: microphone, camera, devices and leave. The
// microphone and the camera carry a small badge that opens the menu of their
// devices; the devices button opens all three lists.
Rectangle {
    id: root

    property CallOverlayView logic

    objectName: "callControlBar"
    width: row.implicitWidth + 36
    height: row.implicitHeight + 22
    radius: 20
    color: CallPalette.bar
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.06)

    CallDeviceMenusLogic {
        id: menus
        overlay: root.logic
    }

    function pick(kind, id) {
        if (kind === "speaker") menus.pickSpeaker(id);
        else if (kind === "microphone") menus.pickMicrophone(id);
        else menus.pickCamera(id);
    }
    function speakerSection() { return {kind: "speaker", title: "Динамики", entries: menus.speakers}; }
    function microphoneSection() { return {kind: "microphone", title: "Микрофон", entries: menus.microphones}; }
    function cameraSection() { return {kind: "camera", title: "Камера", entries: menus.cameras}; }

    // The badge over the bottom-trailing corner of a round button, cut out of
    // it by a ring in the bar's colour.
    component MenuBadge: Item {
        id: badge
        property string menuName
        property var sections: []
        signal opened()
        x: 76 / 2 + 25 - 16 + 2
        y: 50 - 16 + 2
        width: 16
        height: 16
        scale: 0.6
        Rectangle {
            anchors.centerIn: parent
            width: 24
            height: 24
            radius: 12
            color: CallPalette.bar
        }
        Rectangle {
            objectName: "menuBadge-" + badge.menuName
            anchors.fill: parent
            radius: 8
            color: CallPalette.badge
            Symbol {
                objectName: "menuBadgeSymbol"
                anchors.centerIn: parent
                name: "chevron.down"
                size: 7
                weight: Font.Bold
                color: CallPalette.secondary
            }
            MouseArea {
                anchors.fill: parent
                anchors.margins: -4
                onClicked: {
                    menus.refresh();
                    badge.opened();
                }
            }
        }
    }

    Row {
        id: row
        x: 18
        y: 12
        spacing: 6

        Item {
            width: micButton.width
            height: micButton.height
            CallRoundButton {
                id: micButton
                itemWidth: 76; diameter: 50; symbolSize: 17; spacing: 5
                look: root.logic.barMicButton
                onClicked: root.logic.toggleMic()
            }
            MenuBadge {
                menuName: "microphone"
                onOpened: micMenu.open()
            }
            CallDeviceMenu {
                id: micMenu
                objectName: "microphoneMenu"
                x: 76 / 2 + 12
                y: -height - 8
                sections: [root.microphoneSection()]
                onPicked: (kind, id) => root.pick(kind, id)
            }
        }
        Item {
            width: cameraButton.width
            height: cameraButton.height
            CallRoundButton {
                id: cameraButton
                itemWidth: 76; diameter: 50; symbolSize: 17; spacing: 5
                look: root.logic.barCameraButton
                onClicked: root.logic.toggleCamera()
            }
            MenuBadge {
                menuName: "camera"
                onOpened: cameraMenu.open()
            }
            CallDeviceMenu {
                id: cameraMenu
                objectName: "cameraMenu"
                x: 76 / 2 + 12
                y: -height - 8
                sections: [root.cameraSection()]
                onPicked: (kind, id) => root.pick(kind, id)
            }
        }
        Item {
            width: devicesButton.width
            height: devicesButton.height
            CallRoundButton {
                id: devicesButton
                // The speaker at the body text's size, smaller than the
                // other buttons' symbols.
                itemWidth: 76; diameter: 50; symbolSize: 13; spacing: 5
                look: ({symbol: "speaker.wave.2", fill: CallPalette.button, foreground: "white", label: "Устройства",
                        tooltip: "Динамики, микрофон и камера"})
                onClicked: {
                    menus.refresh();
                    devicesMenu.open();
                }
            }
            CallDeviceMenu {
                id: devicesMenu
                objectName: "devicesMenu"
                x: (76 - 50) / 2
                y: -height - 8
                sections: [root.speakerSection(), root.microphoneSection(), root.cameraSection()]
                onPicked: (kind, id) => root.pick(kind, id)
            }
        }
        CallRoundButton {
            itemWidth: 76; diameter: 50; symbolSize: 17; spacing: 5
            look: root.logic.barLeaveButton
            onClicked: root.logic.requestLeave()
        }
    }
}
