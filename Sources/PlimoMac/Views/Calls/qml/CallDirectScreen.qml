pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The one-to-one call over the whole window: incoming, waiting, running and
// ended, on the dark call gradient.
Item {
    id: root

    property CallOverlayView logic

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: CallPalette.top }
            GradientStop { position: 1; color: CallPalette.bottom }
        }
    }

    // The buttons under the incoming or the waiting column.
    readonly property Item ringButtons: root.logic.route === "incoming" ? incomingButtons : waitingButtons

    // Incoming and waiting share the column, between two equal flexible
    // spaces above their buttons. The screen's 18 points stand between its
    // parts: after the first space, and on both sides of the second, so the
    // column ends 18 points farther from the buttons than it starts from
    // the top edge.
    Column {
        id: ringing
        objectName: root.logic.route === "incoming" ? "callIncoming" : "callWaiting"
        visible: root.logic.route === "incoming" || root.logic.route === "waiting"
        anchors.horizontalCenter: parent.horizontalCenter
        y: Math.max(18, (root.ringButtons.y - 18 - height) / 2)
        spacing: 18

        AvatarView {
            anchors.horizontalCenter: parent.horizontalCenter
            title: root.logic.title
            size: 110
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, root.width - 80)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.logic.title
            textFormat: Text.PlainText
            color: "white"
            font.pointSize: Components.fontPoints(24)
            font.weight: Font.DemiBold
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.logic.route === "incoming"
            text: root.logic.incomingSubtitle
            textFormat: Text.PlainText
            color: CallPalette.secondary
            font.pointSize: Components.fontPoints(14)
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.logic.route === "waiting"
            spacing: 8
            BusyIndicator {
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                running: parent.visible
                palette.dark: "white"
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: root.logic.waitingText
                textFormat: Text.PlainText
                color: CallPalette.secondary
                font.pointSize: Components.fontPoints(14)
            }
        }
        CallE2eeLine { anchors.horizontalCenter: parent.horizontalCenter }
    }

    Row {
        id: incomingButtons
        objectName: "incomingButtons"
        visible: root.logic.route === "incoming"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 48
        spacing: 44
        CallRoundButton {
            look: ({symbol: "phone.down.fill", fill: CallPalette.decline, foreground: "white", label: "Отклонить"})
            onClicked: root.logic.decline()
        }
        CallRoundButton {
            look: ({symbol: "phone.fill", fill: CallPalette.accept, foreground: "white", label: "Принять"})
            onClicked: root.logic.accept(false)
        }
        CallRoundButton {
            look: ({symbol: "video.fill", fill: CallPalette.accept, foreground: "white", label: "С видео"})
            onClicked: root.logic.accept(true)
        }
    }

    // The running call.
    Item {
        objectName: "callActive"
        visible: root.logic.route === "active"
        anchors.fill: parent

        Item {
            id: header
            width: parent.width
            height: 52
            Row {
                x: 84
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.logic.title
                    textFormat: Text.PlainText
                    color: "white"
                    font.pointSize: Components.fontPoints(15)
                    font.weight: Font.DemiBold
                }
                CallClock {
                    objectName: "callClock"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.logic.hasClock
                    logic: root.logic
                    color: CallPalette.secondary
                    font.pointSize: Components.fontPoints(13)
                }
            }
            CallE2eeLine {
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
            }
        }

        Item {
            id: stage
            x: 16
            y: header.height
            width: parent.width - 32
            height: parent.height - header.height - controls.height - 44

            readonly property int count: root.logic.tileRows.count
            readonly property var grid: root.logic.grid(count, width, height)

            // Rows of tiles with 10-point gaps, centred on the stage; a
            // last row that is not full is centred under the ones above.
            // Tiles are by person, so each keeps its view as the call
            // changes.
            readonly property real gap: 10
            Repeater {
                model: root.logic.tileRows
                delegate: CallTileView {
                    required property var model
                    required property int index
                    readonly property int row: Math.floor(index / stage.grid.columns)
                    readonly property int inRow: Math.min(stage.grid.columns, stage.count - row * stage.grid.columns)
                    objectName: "callTile-" + (model.tile.userId || "")
                    x: (stage.width - inRow * width - (inRow - 1) * stage.gap) / 2
                       + (index % stage.grid.columns) * (width + stage.gap)
                    y: (stage.height - stage.grid.rows * height - (stage.grid.rows - 1) * stage.gap) / 2
                       + row * (height + stage.gap)
                    width: stage.grid.tileWidth
                    height: stage.grid.tileHeight
                    tile: model.tile
                    big: stage.count < 2
                }
            }
        }

        // The own camera, mirrored, in the stage's bottom trailing corner,
        // with rounded corners.
        RoundedClip {
            objectName: "selfPreview"
            visible: root.logic.hasLocalVideo
            x: parent.width - 24 - width
            y: stage.y + stage.height - 24 - height
            width: 200
            height: 125
            radius: 12
            color: CallPalette.tile
            // The whole preview is mirrored, so the picture in it is too.
            transform: Scale { origin.x: 100; xScale: -1 }

            CallVideoPicture {
                objectName: "selfPreviewPicture"
                anchors.fill: parent
                track: root.logic.localVideo
            }

            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: "transparent"
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.25)
            }
        }

        Row {
            id: controls
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 22
            spacing: 28
            CallRoundButton { look: root.logic.micButton; onClicked: root.logic.toggleMic() }
            CallRoundButton { look: root.logic.cameraButton; onClicked: root.logic.toggleCamera() }
            CallRoundButton { look: root.logic.endButton; onClicked: root.logic.hangUp() }
        }
    }

    Row {
        id: waitingButtons
        objectName: "waitingButtons"
        visible: root.logic.route === "waiting"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 40
        spacing: 28
        CallRoundButton { look: root.logic.micButton; onClicked: root.logic.toggleMic() }
        CallRoundButton { look: root.logic.cameraButton; onClicked: root.logic.toggleCamera() }
        CallRoundButton { look: root.logic.endButton; onClicked: root.logic.hangUp() }
    }

    CallEndedNotice {
        visible: root.logic.route === "ended"
        anchors.centerIn: parent
        title: root.logic.title
        text: root.logic.endedText
    }
}
