pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// "Видеозвонок": a look at the user's own picture before entering a group
// call with video, the camera choice, the microphone and camera switches,
// who is in the call already, and the two ways in.
Sheet {
    id: root
    objectName: "groupCallPrejoinSheet"

    shown: root.sheet.shown
    onDismissed: root.sheet.dismiss()
    contentWidth: 520
    contentHeight: body.implicitHeight

    // Made by the host, which opens the sheet when it asks to be shown.
    required property GroupCallPrejoinSheetLogic sheet

    component Toggle: Rectangle {
        id: toggle
        property string symbol
        property bool on
        property string help
        signal flipped()
        width: 44
        height: 44
        radius: 22
        color: on ? Qt.rgba(1, 1, 1, 0.9) : Qt.rgba(0, 0, 0, 0.5)
        Symbol {
            anchors.centerIn: parent
            name: toggle.symbol
            size: 15
            color: toggle.on ? "black" : "white"
        }
        MouseArea {
            id: toggleTap
            anchors.fill: parent
            hoverEnabled: true
            onClicked: toggle.flipped()
        }
        ToolTip.text: help
        ToolTip.visible: toggleTap.containsMouse
        ToolTip.delay: 600
    }

    component Wide: Rectangle {
        id: wide
        property string symbol
        property string title
        property color textColour
        signal clicked()
        height: 34
        radius: 8
        Row {
            anchors.centerIn: parent
            spacing: 6
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: wide.symbol
                size: 12
                color: wide.textColour
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: wide.title
                textFormat: Text.PlainText
                color: wide.textColour
                font.pointSize: Components.fontPoints(13)
                font.weight: Font.DemiBold
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: wide.clicked()
        }
    }

    Column {
        id: body
        width: 520
        focus: true
        Keys.onReturnPressed: root.sheet.join(true)
        Keys.onEnterPressed: root.sheet.join(true)

        Item {
            width: parent.width
            height: 16 + 24 + 12
            Text {
                x: 16
                anchors.verticalCenter: closeButton.verticalCenter
                text: "Видеозвонок"
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pointSize: Components.fontPoints(15)
                font.weight: Font.Bold
            }
            Item {
                id: closeButton
                objectName: "prejoinClose"
                x: parent.width - 16 - width
                y: 16
                width: 24
                height: 24
                Symbol {
                    anchors.centerIn: parent
                    name: "xmark"
                    size: 12
                    weight: Font.Medium
                    color: Theme.textSecondary
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: root.close()
                }
            }
        }

        // The preview box, always dark; the picture keeps its rounded corners.
        RoundedClip {
            objectName: "prejoinPreview"
            x: 16
            width: parent.width - 32
            height: 272
            radius: 12
            color: "#27313B"

            // The live picture while the camera switch is on; made afresh
            // each time the switch comes on, and gone (with the camera)
            // when it goes off or the sheet closes. A Repeater of one rather
            // than a Loader, which cannot make a bound component.
            Repeater {
                model: root.sheet.shown && root.sheet.cameraOn && !root.sheet.mock ? 1 : 0
                delegate: PrejoinCameraView {
                    objectName: "prejoinCameraView"
                    anchors.fill: parent
                    devices: root.sheet.devices
                    deviceId: root.sheet.cameraId
                }
            }

            // The camera's picture in demonstration runs, drawn: a head and
            // shoulders, the shoulders cut off by the bottom edge.
            Item {
                id: demoCamera
                objectName: "demoCameraPicture"
                anchors.fill: parent
                visible: root.sheet.cameraOn && root.sheet.mock
                clip: true
                component Ellipse: Rectangle {
                    id: ellipse
                    property real ellipseHeight
                    height: width
                    radius: width / 2
                    transform: Scale { yScale: ellipse.ellipseHeight / ellipse.width }
                }
                Rectangle {
                    anchors.fill: parent
                    color: "#2D3A45"
                }
                Rectangle {
                    x: (demoCamera.width - width) / 2 + 130
                    y: demoCamera.height - height - 160
                    width: 122
                    height: 91
                    radius: 10
                    color: Qt.rgba(1, 1, 1, 0.08)
                }
                Ellipse {
                    x: (demoCamera.width - width) / 2
                    y: demoCamera.height - ellipseHeight + 75
                    width: 176
                    ellipseHeight: 150
                    color: "#6B7785"
                }
                Rectangle {
                    x: (demoCamera.width - width) / 2
                    y: demoCamera.height - height - 60
                    width: 36
                    height: 40
                    radius: 18
                    color: "#E0B598"
                }
                Ellipse {
                    x: (demoCamera.width - width) / 2
                    y: demoCamera.height - ellipseHeight - 92
                    width: 92
                    ellipseHeight: 120
                    color: "#E0B598"
                }
            }
            AvatarView {
                objectName: "prejoinAvatar"
                anchors.centerIn: parent
                visible: !root.sheet.cameraOn
                title: root.sheet.selfName
                size: 80
                key: "me"
                ring: Theme.sidebar
            }

            Rectangle {
                objectName: "cameraMenuButton"
                x: 10
                y: 10
                width: cameraLabel.implicitWidth + 16
                height: 22
                radius: 11
                color: Qt.rgba(0, 0, 0, 0.45)
                Row {
                    id: cameraLabel
                    x: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "camera"
                        // One label with the name: its 11.5 points.
                        size: 11.5
                        color: "white"
                    }
                    Text {
                        objectName: "cameraName"
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.sheet.cameraName
                        textFormat: Text.PlainText
                        color: "white"
                        font.pointSize: Components.fontPoints(11.5)
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: cameraMenu.popup()
                }
                FittedMenu {
                    id: cameraMenu
                    Repeater {
                        model: root.sheet.cameras
                        delegate: MenuItem {
                            id: cameraItem
                            required property var modelData
                            objectName: "prejoinCameraItem"
                            text: modelData.name
                            contentItem: Text {
                                text: cameraItem.modelData.name
                                textFormat: Text.PlainText
                                color: Theme.textPrimary
                                font.pointSize: Components.fontPoints(13)
                                leftPadding: 8
                                verticalAlignment: Text.AlignVCenter
                            }
                            onTriggered: root.sheet.pickCamera(modelData.id)
                        }
                    }
                }
            }

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 12
                spacing: 12
                Toggle {
                    objectName: "prejoinMic"
                    symbol: root.sheet.micOn ? "mic" : "mic.slash.fill"
                    on: !root.sheet.micOn
                    help: root.sheet.micOn ? "Войти без звука" : "Включить микрофон"
                    onFlipped: root.sheet.micOn = !root.sheet.micOn
                }
                Toggle {
                    objectName: "prejoinCamera"
                    symbol: root.sheet.cameraOn ? "video" : "video.slash"
                    on: root.sheet.cameraOn
                    help: "Камера"
                    onFlipped: root.sheet.cameraOn = !root.sheet.cameraOn
                }
            }
        }

        Column {
            width: parent.width
            topPadding: 14
            bottomPadding: 4
            spacing: 6
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.sheet.name
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pointSize: Components.fontPoints(15)
                font.weight: Font.DemiBold
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8
                AvatarStack {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.sheet.people.length > 0
                    people: root.sheet.people
                    size: 22
                    ring: Theme.surface
                    limit: 4
                }
                Text {
                    objectName: "prejoinPresence"
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.sheet.presenceLine
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.pointSize: Components.fontPoints(12.5)
                }
            }
        }

        Item {
            width: parent.width
            height: 14 + 34 + 16
            Row {
                x: 16
                y: 14
                spacing: 8
                Wide {
                    objectName: "joinWithoutVideo"
                    width: (body.width - 32 - 8) / 2
                    symbol: "video.slash"
                    title: "Войти без видео"
                    color: Theme.field
                    textColour: Theme.textPrimary
                    onClicked: root.sheet.join(false)
                }
                Wide {
                    objectName: "joinWithCamera"
                    width: (body.width - 32 - 8) / 2
                    symbol: "video"
                    title: "Войти с камерой"
                    color: Theme.accent
                    textColour: Theme.onAccent
                    onClicked: root.sheet.join(true)
                }
            }
        }
    }
}
